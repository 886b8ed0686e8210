// Collision triangle records from three corners: the rotation and the two
// in-plane offsets are chosen so that the rebuild of the collision export
// (collision.cpp) gives those corners back.
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "collision/collision.h"
#include "collision/plane_turn.h"

namespace pellor {

namespace {

using Vector = std::array<double, 3>;

Vector difference(const Vertex& p, const Vertex& q) {
    return {double{p[0]} - q[0], double{p[1]} - q[1], double{p[2]} - q[2]};
}

Vector cross(const Vector& p, const Vector& q) {
    return {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
}

double dot(const Vector& p, const Vector& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; }

Vector unit(const Vector& p) {
    const double length = std::sqrt(dot(p, p));
    return {p[0] / length, p[1] / length, p[2] / length};
}

// Radians to the nearest angle word (65536 to a full turn).
std::uint16_t angle_units(double radians) {
    const double units = std::round(radians / (2 * std::numbers::pi) * 65536.0);
    const auto wrapped = static_cast<std::int64_t>(units) % 65536;
    return static_cast<std::uint16_t>(wrapped < 0 ? wrapped + 65536 : wrapped);
}

// The float `steps` units in the last place away from `value`.
float step_ulps(float value, int steps) {
    for (; steps > 0; --steps) value = std::nextafter(value, std::numeric_limits<float>::infinity());
    for (; steps < 0; ++steps) value = std::nextafter(value, -std::numeric_limits<float>::infinity());
    return value;
}

struct Basis {
    Vector u;  // where the rebuild takes the triangle's own (1, 0, 0) ...
    Vector v;  // ... and (0, 1, 0)
};

// The in-plane axes exactly as the rebuild turns them.
Basis rebuilt_basis(const PlaneTurn& turn) {
    const PlaneTurn::Row u = turn.turn({1, 0});
    const PlaneTurn::Row v = turn.turn({0, 1});
    return {{u[0], u[1], u[2]}, {v[0], v[1], v[2]}};
}

// The farthest any coordinate of the corner that `offset` rebuilds to lies
// from its target.
double corner_error(const PlaneTurn& turn, const Vertex& vertex1, const std::array<float, 2>& offset,
                    const Vertex& target) {
    const PlaneTurn::Row turned = turn.turn(offset);
    double worst = 0;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // As the rebuild adds it: in single precision.
        const float rebuilt = vertex1[axis] + turned[axis];
        worst = std::fmax(worst, std::fabs(double{rebuilt} - target[axis]));
    }
    return worst;
}

// The rebuild rounds every step to single precision, so the offsets nearest
// to the exact ones need not give the corners nearest to the targets. Tries
// the offsets a few units in the last place around them and keeps the best,
// which turns a rebuilt 4.999999 into the 5 it was meant to be.
void refine_offsets(CollisionTriangleRecord& t, const PlaneTurn& turn, const Vertex& b, const Vertex& c) {
    constexpr int REACH = 3;
    for (std::size_t corner = 1; corner <= 2; ++corner) {
        std::array<float, 2>& offset = corner == 1 ? t.vertex2_offset : t.vertex3_offset;
        const Vertex& target = corner == 1 ? b : c;
        const std::array<float, 2> start = offset;
        double best = corner_error(turn, t.vertex1, start, target);
        for (int du = -REACH; du <= REACH; ++du) {
            for (int dv = -REACH; dv <= REACH; ++dv) {
                const std::array<float, 2> tried{step_ulps(start[0], du), step_ulps(start[1], dv)};
                const double error = corner_error(turn, t.vertex1, tried, target);
                if (error < best) {
                    best = error;
                    offset = tried;
                }
            }
        }
    }
}

}  // namespace

CollisionTriangleRecord collision_triangle_record(const Vertex& a, const Vertex& b, const Vertex& c) {
    const Vector ab = difference(b, a);
    const Vector ac = difference(c, a);
    const Vector n = unit(cross(ab, ac));

    // The rebuild turns the plane's own z axis (0, 0, 1) about y, then about
    // x, to (sin ry, -sin rx cos ry, cos rx cos ry): the face normal gives the
    // two tilts. The turn about z, within the plane, is chosen so that the
    // first edge runs along the plane's own x axis.
    CollisionTriangleRecord t;
    t.vertex1 = a;
    const double tilt_x = std::atan2(-n[1], n[2]);
    const double tilt_y = std::asin(std::fmax(-1.0, std::fmin(1.0, n[0])));
    t.rotation = {angle_units(tilt_x), angle_units(tilt_y), 0};
    const Basis tilted = rebuilt_basis(PlaneTurn(t.rotation));
    t.rotation[2] = angle_units(std::atan2(dot(ab, tilted.v), dot(ab, tilted.u)));

    // The offsets are the edges measured along the axes the rebuild will
    // use, so the only error left is that of the tilt's rounding to angle
    // units.
    const PlaneTurn turn(t.rotation);
    const Basis axes = rebuilt_basis(turn);
    t.vertex2_offset = {static_cast<float>(dot(ab, axes.u)), static_cast<float>(dot(ab, axes.v))};
    t.vertex3_offset = {static_cast<float>(dot(ac, axes.u)), static_cast<float>(dot(ac, axes.v))};
    refine_offsets(t, turn, b, c);
    // The normal of the face as the record rebuilds it, on the side from
    // which the corners run counter-clockwise; it differs from that of the
    // given corners by no more than the rounding of the tilt.
    const Vector face = unit(cross(axes.u, axes.v));
    t.normal = {static_cast<float>(face[0]), static_cast<float>(face[1]), static_cast<float>(face[2])};
    return t;
}

}  // namespace pellor
