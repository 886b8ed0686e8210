// Collision triangle records from vertices: the stage files a test or an
// example lays out name their triangles by three corners, and this computes
// the record (first vertex, face normal, rotation, the other two vertices as
// offsets in the triangle's own plane) from which the tool's collision code
// rebuilds those corners.
#pragma once

#include <array>

#include "collision_builder.h"

namespace pellor {

using Vertex = std::array<float, 3>;

// The record of the triangle a, b, c. Its normal points to the side from
// which a, b, c run anticlockwise (along (b - a) x (c - a)), and it is the
// normal of the face that the record rebuilds to, so a reader sees every face
// wound with its normal. Rotations are stored in 65536ths of a turn, so the
// rebuilt b and c lie off the given ones by at most about 1e-4 of the
// triangle's size; when the face's tilt is a whole number of those units they
// agree to single precision. The triangle must not be degenerate.
TriangleFields triangle_record(const Vertex& a, const Vertex& b, const Vertex& c);

}  // namespace pellor
