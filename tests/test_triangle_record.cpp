// Triangle records computed from vertices rebuild, through the collision
// export's own arithmetic, to those vertices, with the stored normal on the
// side the vertices wind round.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "collision/collision.h"

namespace pellor {
namespace {

using Vector = std::array<double, 3>;

Vector corner(const std::array<float, 9>& v, std::size_t i) { return {v[3 * i], v[3 * i + 1], v[3 * i + 2]}; }
Vector corner(const Vertex& v) { return {v[0], v[1], v[2]}; }
Vector minus(const Vector& p, const Vector& q) { return {p[0] - q[0], p[1] - q[1], p[2] - q[2]}; }
double dot(const Vector& p, const Vector& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; }
double length(const Vector& p) { return std::sqrt(dot(p, p)); }
Vector cross(const Vector& p, const Vector& q) {
    return {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
}

struct Check {
    double worst_error = 0;   // of a rebuilt corner, over the triangle's longest edge
    double worst_normal = 0;  // angle between the stored normal and the rebuilt face's
};

// Rebuilds the record and compares with the corners it was made from.
void check_round_trip(const Vertex& a, const Vertex& b, const Vertex& c, double tolerance, Check& check) {
    const CollisionTriangleRecord t = collision_triangle_record(a, b, c);
    const std::array<float, 9> rebuilt = rebuild_collision_triangle(t);
    const Vector given[3] = {corner(a), corner(b), corner(c)};
    const double size = std::max({length(minus(given[1], given[0])), length(minus(given[2], given[0])),
                                  length(minus(given[2], given[1]))});
    for (std::size_t i = 0; i < 3; ++i) {
        // Single precision of the coordinates themselves, on top of the
        // tolerance for the record's rounding.
        const double magnitude = std::max({std::fabs(given[i][0]), std::fabs(given[i][1]), std::fabs(given[i][2])});
        const double error = length(minus(corner(rebuilt, i), given[i]));
        ASSERT_LE(error, tolerance * size + 8e-7 * (magnitude + size)) << "corner " << i;
        check.worst_error = std::max(check.worst_error, error / size);
    }
    const Vector face =
        cross(minus(corner(rebuilt, 1), corner(rebuilt, 0)), minus(corner(rebuilt, 2), corner(rebuilt, 0)));
    const Vector normal{t.normal[0], t.normal[1], t.normal[2]};
    ASSERT_GT(dot(face, normal), 0) << "the rebuilt face winds against its normal";
    EXPECT_NEAR(length(normal), 1.0, 1e-6);
    const double angle = std::acos(std::min(1.0, dot(face, normal) / (length(face) * length(normal))));
    check.worst_normal = std::max(check.worst_normal, angle);
    // Given winding: the normal agrees with the corners as given too.
    ASSERT_GT(dot(cross(minus(given[1], given[0]), minus(given[2], given[0])), normal), 0);
}

// The corners of a triangle whose angles are all at least 10 degrees, so that
// its plane is well defined in single precision.
bool well_shaped(const Vertex& a, const Vertex& b, const Vertex& c) {
    const Vector p[3] = {corner(a), corner(b), corner(c)};
    for (std::size_t i = 0; i < 3; ++i) {
        const Vector u = minus(p[(i + 1) % 3], p[i]);
        const Vector v = minus(p[(i + 2) % 3], p[i]);
        if (length(cross(u, v)) < std::sin(10 * 3.14159265358979 / 180) * length(u) * length(v)) return false;
    }
    return true;
}

TEST(TriangleRecord, RandomTrianglesRebuildWithinTheAngleUnitRounding) {
    std::mt19937 random(1618);
    std::uniform_real_distribution<float> coordinate(-60, 60);
    Check check;
    int tested = 0;
    while (tested < 3000) {
        const Vertex a{coordinate(random), coordinate(random), coordinate(random)};
        const Vertex b{coordinate(random), coordinate(random), coordinate(random)};
        const Vertex c{coordinate(random), coordinate(random), coordinate(random)};
        if (!well_shaped(a, b, c)) continue;
        // Half an angle unit off in each of two tilts moves a corner out of
        // the plane by at most 2 * pi / 65536 of its distance from the first.
        check_round_trip(a, b, c, 1.0e-4, check);
        if (HasFatalFailure()) return;
        ++tested;
    }
    RecordProperty("worst_error_per_size", std::to_string(check.worst_error));
    EXPECT_LT(check.worst_normal, 1e-5);
}

// A face whose tilt is a whole number of angle units (floors, walls, and
// every face the tool itself rebuilt) comes back to single precision.
TEST(TriangleRecord, FacesTiltedByWholeAngleUnitsRebuildToSinglePrecision) {
    std::mt19937 random(2718);
    std::uniform_int_distribution<int> units(0, 65535);
    std::uniform_real_distribution<float> coordinate(-40, 40);
    Check check;
    int tested = 0;
    while (tested < 3000) {
        CollisionTriangleRecord made;
        made.vertex1 = {coordinate(random), coordinate(random), coordinate(random)};
        made.rotation = {static_cast<std::uint16_t>(units(random)), static_cast<std::uint16_t>(units(random)),
                         static_cast<std::uint16_t>(units(random))};
        made.vertex2_offset = {coordinate(random), coordinate(random)};
        made.vertex3_offset = {coordinate(random), coordinate(random)};
        const std::array<float, 9> v = rebuild_collision_triangle(made);
        const Vertex a{v[0], v[1], v[2]};
        const Vertex b{v[3], v[4], v[5]};
        const Vertex c{v[6], v[7], v[8]};
        if (!well_shaped(a, b, c)) continue;
        check_round_trip(a, b, c, 1e-6, check);
        if (HasFatalFailure()) return;
        ++tested;
    }
    for (const auto& [a, b, c] : {std::array<Vertex, 3>{{{0, 0, 0}, {0, 0, 8}, {8, 0, 0}}},  // floor, seen from above
                                  {{{0, 0, 0}, {8, 0, 0}, {0, 8, 0}}},                      // wall facing +z
                                  {{{0, 0, 0}, {0, 8, 0}, {0, 0, 8}}}}) {                   // wall facing +x
        check_round_trip(a, b, c, 1e-7, check);
    }
}

}  // namespace
}  // namespace pellor
