// What this build is: the version both programs report and the commit they were built from.
#pragma once
#include <string>

// The commit's short hash, or "unknown" when the build had no repository to ask.
extern const char build_info_commit[];
// The release number as the build system has it ("0.1.5").
extern const char build_info_project_version[];
// The answer to --version: "<program> 0.1.5 (commit 1a2b3c4d5e6f)".
std::string build_info_version_line(const char* program);
