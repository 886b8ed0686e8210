// The collision a stage file already holds, as the builder compares it with
// an OBJ and keeps it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "collision/collision.h"

namespace pellor {

std::vector<MeshTriangle> exported_collision_triangles(StageStream& stage, const CollisionGrid& grid,
                                                       CollisionTriangles& memo) {
    const std::uint16_t count = memo.count(stage, grid);
    if (count == 0) return {};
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
    std::vector<ObjGroup> groups;
    read_collision_obj({reinterpret_cast<const std::uint8_t*>(obj.data()), obj.size()}, "", 1, groups, quiet);
    return groups.empty() ? std::vector<MeshTriangle>() : std::move(groups[0].triangles);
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

// A triangle's nine coordinates as bit patterns, from its least corner on
// (the winding kept): equal keys are the same triangle, from whichever
// corner it is written. (Zeros of either sign and NaNs of any pattern are
// left to the match within the noise.)
using ExactKey = std::array<std::uint32_t, 9>;

ExactKey exact_key(const MeshTriangle& t) {
    std::array<std::array<std::uint32_t, 3>, 3> corners{};
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            corners[k][axis] = std::bit_cast<std::uint32_t>(t.corners[k][axis]);
        }
    }
    const auto first = static_cast<std::size_t>(std::min_element(corners.begin(), corners.end()) - corners.begin());
    ExactKey key{};
    for (std::size_t k = 0; k < 3; ++k) std::copy_n(corners[(first + k) % 3].begin(), 3, key.begin() + 3 * k);
    return key;
}

std::vector<std::pair<ExactKey, std::size_t>> sorted_exact_keys(std::span<const MeshTriangle> triangles) {
    std::vector<std::pair<ExactKey, std::size_t>> keys;
    keys.reserve(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) keys.emplace_back(exact_key(triangles[i]), i);
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool near(float obj, float exported) {
    if (std::isnan(obj) || std::isnan(exported)) return std::isnan(obj) && std::isnan(exported);
    if (obj == exported) return true;
    if (std::isinf(obj) || std::isinf(exported)) return false;  // an infinity only matches itself
    const double exact = exported;
    return std::fabs(double{obj} - exact) <= OBJ_NOISE_ABSOLUTE + OBJ_NOISE_RELATIVE * std::fabs(exact);
}

// Whether `obj` is `exported` within the noise, from some corner of it.
bool near(const MeshTriangle& obj, const MeshTriangle& exported) {
    for (std::size_t turn = 0; turn < 3; ++turn) {
        bool all = true;
        for (std::size_t k = 0; k < 3 && all; ++k) {
            const Vertex& a = obj.corners[k];
            const Vertex& b = exported.corners[(k + turn) % 3];
            all = near(a[0], b[0]) && near(a[1], b[1]) && near(a[2], b[2]);
        }
        if (all) return true;
    }
    return false;
}

// The triangles matched within the noise: each export triangle is filed in
// a cell of a grid by its centroid, the same whichever corner comes first.
// A triangle within the noise of another has its centroid within `cell_`
// of the other's (the noise of a coordinate is at most that of the largest
// one), so a triangle's match lies in its cell or a neighbour of it.
class NearTriangles {
public:
    NearTriangles(std::span<const MeshTriangle> exported, std::span<const std::size_t> which)
        : exported_(exported), used_(exported.size()) {
        double largest = 0;
        for (const std::size_t i : which) {
            for (const Vertex& corner : exported[i].corners) {
                for (const float c : corner) {
                    if (std::isfinite(c)) largest = std::max(largest, std::fabs(double{c}));
                }
            }
        }
        // A little more than the noise, so that rounding cannot part them.
        cell_ = (OBJ_NOISE_ABSOLUTE + OBJ_NOISE_RELATIVE * largest) * 1.001;
        for (const std::size_t i : which) cells_.emplace_back(cell_of(exported[i]), i);
        std::sort(cells_.begin(), cells_.end());
        // A crowd of export triangles within the noise of each other is no
        // stage an editor wrote: past this many tests the group is taken as
        // edited, and laid out anew.
        tests_left_ = 64 * which.size() + 1024;
    }

    // Takes an unused export triangle within the noise of `obj`; false when
    // there is none.
    bool take(const MeshTriangle& obj) {
        const Cell cell = cell_of(obj);
        // Cells of what is not finite have no neighbours.
        const auto reach = [](std::int64_t at) { return std::abs(at) >= NOT_FINITE ? 0 : 1; };
        for (std::int64_t dx = -reach(cell[0]); dx <= reach(cell[0]); ++dx) {
            for (std::int64_t dy = -reach(cell[1]); dy <= reach(cell[1]); ++dy) {
                // The cells of one x and y lie together, z after z.
                const std::int64_t z = reach(cell[2]);
                const Cell first{cell[0] + dx, cell[1] + dy, cell[2] - z};
                const Cell last{cell[0] + dx, cell[1] + dy, cell[2] + z};
                if (take_in(first, last, obj)) return true;
                if (tests_left_ == 0) return false;
            }
        }
        return false;
    }

private:
    using Cell = std::array<std::int64_t, 3>;
    // The cell of a centroid that is not finite, or lies far past the
    // export's (which matches nothing there).
    static constexpr std::int64_t NOT_FINITE = std::int64_t{1} << 40;

    Cell cell_of(const MeshTriangle& t) const {
        Cell cell{};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const double centroid =
                (double{t.corners[0][axis]} + double{t.corners[1][axis]} + double{t.corners[2][axis]}) / 3;
            const double at = std::floor(centroid / cell_);
            if (std::isnan(at)) {
                cell[axis] = NOT_FINITE + 2;
            } else if (std::fabs(at) >= static_cast<double>(NOT_FINITE)) {
                cell[axis] = at > 0 ? NOT_FINITE : -NOT_FINITE;
            } else {
                cell[axis] = static_cast<std::int64_t>(at);
            }
        }
        return cell;
    }

    // Takes a match among the cells from `first` to `last`.
    bool take_in(const Cell& first, const Cell& last, const MeshTriangle& obj) {
        auto at = std::lower_bound(cells_.begin(), cells_.end(), std::pair<Cell, std::size_t>{first, 0});
        for (; at != cells_.end() && at->first <= last && tests_left_ != 0; ++at) {
            if (used_[at->second]) continue;
            --tests_left_;
            if (near(obj, exported_[at->second])) {
                used_[at->second] = true;
                return true;
            }
        }
        return false;
    }

    std::span<const MeshTriangle> exported_;
    std::vector<bool> used_;
    double cell_ = 0;
    std::vector<std::pair<Cell, std::size_t>> cells_;
    std::size_t tests_left_ = 0;
};

}  // namespace

bool same_collision_triangles(std::span<const MeshTriangle> exported, std::span<const MeshTriangle> obj) {
    if (exported.size() != obj.size()) return false;
    // The exact matches first (the export's own file has only those), then
    // the others within the noise.
    const auto a = sorted_exact_keys(exported);
    const auto b = sorted_exact_keys(obj);
    std::vector<std::size_t> exported_left;
    std::vector<std::size_t> obj_left;
    for (std::size_t i = 0, j = 0; i < a.size() || j < b.size();) {
        if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
            exported_left.push_back(a[i++].second);
        } else if (i == a.size() || b[j].first < a[i].first) {
            obj_left.push_back(b[j++].second);
        } else {
            ++i;
            ++j;
        }
    }
    if (obj_left.empty()) return true;
    NearTriangles near_triangles(exported, exported_left);
    for (const std::size_t j : obj_left) {
        if (!near_triangles.take(obj[j])) return false;
    }
    return true;
}

}  // namespace pellor
