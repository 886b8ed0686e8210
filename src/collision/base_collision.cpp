// The collision a stage file already holds, as the builder compares it with
// an OBJ and keeps it.
#include <algorithm>
#include <string>

#include "collision/collision.h"

namespace pellor {

bool exported_collision_triangles(StageStream& stage, const CollisionGrid& grid, CollisionTriangles& memo,
                                  std::vector<MeshTriangle>& triangles) {
    triangles.clear();
    const std::uint16_t count = memo.count(stage, grid);
    if (count == 0) return true;
    // The export's own text of the group, read back as an OBJ is: the
    // numbers the six decimals give, and no triangle without area.
    std::string obj = "o Item_Group_0\n";
    memo.visit(stage, grid, count, [&](const CollisionTriangleRecord&, const std::array<float, 9>& v) {
        for (std::size_t corner = 0; corner < 3; ++corner) {
            obj += 'v';
            for (std::size_t axis = 0; axis < 3; ++axis) {
                obj += ' ';
                append_fixed6(obj, static_cast<double>(v[3 * corner + axis]));
            }
            obj += '\n';
        }
        obj += "f -3 -2 -1\n";
    });
    Diagnostics quiet{nullptr, nullptr};
    std::vector<std::vector<MeshTriangle>> groups;
    if (!read_collision_obj({reinterpret_cast<const std::uint8_t*>(obj.data()), obj.size()}, "", 1, groups, quiet)) {
        return false;
    }
    triangles = std::move(groups[0]);
    return true;
}

std::vector<MeshTriangle> collision_record_corners(StageStream& stage, const CollisionGrid& grid,
                                                   CollisionTriangles& memo) {
    std::vector<MeshTriangle> corners;
    const std::uint16_t count = memo.count(stage, grid);
    if (count == 0 || grid.triangles_offset == 0) return corners;
    PositionGuard guard(stage);
    const std::uint64_t records =
        stage.records_in_file(grid.triangles_offset, count, layout::COLLISION_TRIANGLE_SIZE, "collision triangles");
    for (std::uint64_t i = 0; i < records; ++i) {
        stage.seek(grid.triangles_offset + layout::COLLISION_TRIANGLE_SIZE * i);
        const std::array<float, 9> v = rebuild_collision_triangle(read_collision_triangle(stage));
        corners.push_back({{Vertex{v[0], v[1], v[2]}, Vertex{v[3], v[4], v[5]}, Vertex{v[6], v[7], v[8]}}});
    }
    return corners;
}

namespace {

using Key = std::array<float, 9>;

// The triangle from its least corner on (corners compared x, then y, then
// z), the winding kept.
Key key_of(const MeshTriangle& t) {
    std::size_t first = 0;
    for (std::size_t k = 1; k < 3; ++k) {
        if (t.corners[k] < t.corners[first]) first = k;
    }
    Key key{};
    for (std::size_t k = 0; k < 3; ++k) {
        const Vertex& corner = t.corners[(first + k) % 3];
        for (std::size_t axis = 0; axis < 3; ++axis) key[3 * k + axis] = corner[axis];
    }
    return key;
}

std::vector<Key> sorted_keys(std::span<const MeshTriangle> triangles) {
    std::vector<Key> keys;
    keys.reserve(triangles.size());
    for (const MeshTriangle& t : triangles) keys.push_back(key_of(t));
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace

bool same_collision_triangles(std::span<const MeshTriangle> a, std::span<const MeshTriangle> b) {
    return a.size() == b.size() && sorted_keys(a) == sorted_keys(b);
}

}  // namespace pellor
