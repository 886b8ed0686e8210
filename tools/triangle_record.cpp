#include "triangle_record.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "collision/collision.h"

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

struct Basis {
    Vector u;  // where the tool's rebuild takes the triangle's own (1, 0, 0) ...
    Vector v;  // ... and (0, 1, 0)
};

// The in-plane axes exactly as the tool turns them: rebuild a triangle at
// the origin whose offsets are the two unit vectors.
Basis rebuilt_basis(const std::array<std::uint16_t, 3>& rotation) {
    CollisionTriangleRecord probe;
    probe.rotation = rotation;
    probe.vertex2_offset = {1, 0};
    probe.vertex3_offset = {0, 1};
    const std::array<float, 9> corners = rebuild_collision_triangle(probe);
    return {{corners[3], corners[4], corners[5]}, {corners[6], corners[7], corners[8]}};
}

}  // namespace

TriangleFields triangle_record(const Vertex& a, const Vertex& b, const Vertex& c) {
    const Vector ab = difference(b, a);
    const Vector ac = difference(c, a);
    const Vector n = unit(cross(ab, ac));

    // The rebuild turns the plane's own z axis (0, 0, 1) about y, then about
    // x, to (sin ry, -sin rx cos ry, cos rx cos ry): the face normal gives the
    // two tilts. The turn about z, within the plane, is chosen so that the
    // first edge runs along the plane's own x axis.
    TriangleFields t;
    t.vertex1 = a;
    t.rotation = {angle_units(std::atan2(-n[1], n[2])), angle_units(std::asin(std::fmax(-1.0, std::fmin(1.0, n[0])))), 0};
    const Basis tilted = rebuilt_basis(t.rotation);
    t.rotation[2] = angle_units(std::atan2(dot(ab, tilted.v), dot(ab, tilted.u)));

    // The offsets are the edges measured along the axes the tool will use,
    // so the only error left is that of the tilt's rounding to angle units.
    const Basis axes = rebuilt_basis(t.rotation);
    t.vertex2_offset = {static_cast<float>(dot(ab, axes.u)), static_cast<float>(dot(ab, axes.v))};
    t.vertex3_offset = {static_cast<float>(dot(ac, axes.u)), static_cast<float>(dot(ac, axes.v))};
    const Vector face = unit(cross(axes.u, axes.v));
    t.normal = {static_cast<float>(face[0]), static_cast<float>(face[1]), static_cast<float>(face[2])};
    return t;
}

}  // namespace pellor
