// The record that a triangle laid out by the collision builder reads back as.
#pragma once

#include "collision/collision.h"
#include "collision_builder.h"

namespace pellor::test {

inline CollisionTriangleRecord as_record(const TriangleFields& t) {
    CollisionTriangleRecord record;
    record.vertex1 = t.vertex1;
    record.normal = t.normal;
    record.rotation = t.rotation;
    record.vertex2_offset = t.vertex2_offset;
    record.vertex3_offset = t.vertex3_offset;
    return record;
}

}  // namespace pellor::test
