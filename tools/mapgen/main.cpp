// The map tool: writes every generated test map as "<folder>/<name>.vxl".
#include <cstdio>
#include <string>

#include "base/file.h"
#include "mapgen.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    file_make_dir(argv[1]);
    // Each name both picks the builder in mapgen_build and becomes the file name, so "flat" gives
    // <folder>/flat.vxl; a name with no builder there ends the run with status 1.
    for (const char* name : mapgen_names) {
        map_store map;
        if (!mapgen_build(name, &map)) {
            fprintf(stderr, "mapgen: could not build '%s'\n", name);
            return 1;
        }
        std::string path = std::string(argv[1]) + "/" + name + ".vxl";
        // Zero means failure here; maps written in earlier passes stay in the folder.
        if (map_write_file(&map, path.c_str()) == 0) {
            fprintf(stderr, "mapgen: could not write '%s'\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
