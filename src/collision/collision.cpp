// Collision triangles rebuilt from their records: the plane turn and the
// reading of a record.
#include "collision/collision.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "collision/plane_turn.h"

namespace pellor {

namespace {

constexpr float PI_F = 3.1415927f;  // bit pattern 0x40490FDB
constexpr float HALF_TURN_DEGREES = 180.0f;

// One component of a matrix product. Every entry takes part, zeros and ones
// included: a zero factor still decides the sign of a zero result and turns
// an infinite component into NaN, and the OBJ text shows both.
float dot(const PlaneTurn::Row& m, const PlaneTurn::Row& a) { return (m[0] * a[0] + m[1] * a[1]) + m[2] * a[2]; }

PlaneTurn::Row multiply(const PlaneTurn::Matrix& m, const PlaneTurn::Row& a) {
    return {dot(m[0], a), dot(m[1], a), dot(m[2], a)};
}

struct SineCosine {
    float c;
    float s;
};

// The angle in radians is rounded to single precision at each step; sine and
// cosine are taken in double precision and rounded back.
SineCosine sine_cosine(std::uint16_t units) {
    const float degrees = angle_units_to_degrees(units);
    const float product = degrees * PI_F;
    const float radians = product / HALF_TURN_DEGREES;
    return {static_cast<float>(std::cos(static_cast<double>(radians))),
            static_cast<float>(std::sin(static_cast<double>(radians)))};
}

}  // namespace

PlaneTurn::PlaneTurn(const std::array<std::uint16_t, 3>& rotation) {
    const SineCosine x = sine_cosine(rotation[0]);
    const SineCosine y = sine_cosine(rotation[1]);
    const SineCosine z = sine_cosine(rotation[2]);
    rz_ = {{{z.c, -z.s, 0.0f}, {z.s, z.c, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    ry_ = {{{y.c, 0.0f, y.s}, {0.0f, 1.0f, 0.0f}, {-y.s, 0.0f, y.c}}};
    rx_ = {{{1.0f, 0.0f, 0.0f}, {0.0f, x.c, -x.s}, {0.0f, x.s, x.c}}};
}

PlaneTurn::Row PlaneTurn::turn(const std::array<float, 2>& offset) const {
    return multiply(rx_, multiply(ry_, multiply(rz_, Row{offset[0], offset[1], 0.0f})));
}

std::array<float, 9> PlaneTurn::corners(const std::array<float, 3>& vertex1, const std::array<float, 2>& offset2,
                                        const std::array<float, 2>& offset3) const {
    std::array<float, 9> out{};
    out[0] = vertex1[0];
    out[1] = vertex1[1];
    out[2] = vertex1[2];
    std::size_t next = 3;
    for (const std::array<float, 2>* offset : {&offset2, &offset3}) {
        const Row turned = turn(*offset);
        for (std::size_t axis = 0; axis < 3; ++axis) out[next++] = vertex1[axis] + turned[axis];
    }
    return out;
}

CollisionTriangleRecord read_collision_triangle(StageStream& stage) {
    CollisionTriangleRecord record;
    for (float& value : record.vertex1) value = stage.f32();
    for (float& value : record.normal) value = stage.f32();
    for (std::uint16_t& units : record.rotation) units = stage.u16();
    stage.u16();  // not used
    for (float& value : record.vertex2_offset) value = stage.f32();
    for (float& value : record.vertex3_offset) value = stage.f32();
    return record;  // the last 16 bytes are not used
}

std::array<float, 9> rebuild_collision_triangle(const CollisionTriangleRecord& record) {
    return PlaneTurn(record.rotation).corners(record.vertex1, record.vertex2_offset, record.vertex3_offset);
}

}  // namespace pellor
