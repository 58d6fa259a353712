#include "base/build_info.h"

#include "base/version.h"

// Written by the build before the library compiles; a build without it (another build
// system, a stripped-down tree) still compiles and says it does not know.
#if __has_include("gravelhorn_commit.h")
#include "gravelhorn_commit.h"
#endif
#ifndef GRAVELHORN_COMMIT
#define GRAVELHORN_COMMIT "unknown"
#endif
#ifndef GRAVELHORN_PROJECT_VERSION
#define GRAVELHORN_PROJECT_VERSION "unknown"
#endif

const char build_info_commit[] = GRAVELHORN_COMMIT;
const char build_info_project_version[] = GRAVELHORN_PROJECT_VERSION;

std::string build_info_version_line(const char* program) {
    // The version as the window title shows it, without its "v".
    const char* version = GRAVELHORN_VERSION;
    if (version[0] == 'v')
        version++;
    return std::string(program) + " " + version + " (commit " + build_info_commit + ")";
}
