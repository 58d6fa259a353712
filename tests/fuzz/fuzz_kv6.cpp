// KV6 bytes from outside (damaged or hand-made model files) through the reader, then every
// piece of geometry the drawing builds from what was read: lookups, cube faces one by one and
// merged, points. A read that succeeds must give voxels inside the model, in file order.
#include <cstddef>
#include <cstdint>

#include "base/log.h"
#include "media/model.h"
#include "media/tesselator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (log_set_level(LOG_FATAL), true);
    (void)quiet;
    kv6_model m;
    if (!kv6_read(&m, data, size, 0.05f)) {
        if (!m.voxels.empty() || m.xsiz || m.ysiz || m.zsiz)
            __builtin_trap();  // a refused file leaves an empty model
        return 0;
    }
    uint32_t faces = 0;
    for (size_t i = 0; i < m.voxels.size(); i++) {
        const kv6_voxel& v = m.voxels[i];
        if (v.x >= m.xsiz || v.y >= m.ysiz || v.height >= m.zsiz)
            __builtin_trap();
        if (kv6_find(m, v.x, v.y, v.height) != &v)
            __builtin_trap();
        faces += __builtin_popcount(v.faces & 0x3F);
    }
    for (bool merge : {false, true}) {
        tesselator mesh, team;
        tesselator_create(&mesh, TESSELATOR_VERTEX_INT16, true);
        tesselator_create(&team, TESSELATOR_VERTEX_INT16, true);
        kv6_build_cubes(m, merge, &mesh, &team);
        const uint32_t quads = mesh.quad_count + team.quad_count;
        if (merge ? quads > faces : quads != faces)
            __builtin_trap();
        tesselator_free(&mesh);
        tesselator_free(&team);
    }
    kv6_points points, team_points;
    kv6_build_points(m, &points, &team_points);
    if (points.count + team_points.count != m.voxels.size())
        __builtin_trap();
    kv6_check_size(&m, 2.25f);
    return 0;
}
