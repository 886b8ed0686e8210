// The turn that takes a collision triangle's own plane into the stage: the
// offsets (u, v, 0) are turned about z, then y, then x. For the sources of
// this folder, which rebuild triangles from records and records from
// triangles with the same arithmetic.
#pragma once

#include <array>
#include <cstdint>

namespace pellor {

class PlaneTurn {
public:
    using Row = std::array<float, 3>;
    using Matrix = std::array<Row, 3>;

    // The three matrices of a record's rotation words (about x, y, z).
    explicit PlaneTurn(const std::array<std::uint16_t, 3>& rotation);

    // The offset (u, v, 0) turned, every step rounded to single precision.
    Row turn(const std::array<float, 2>& offset) const;

    // The first vertex and the two turned offsets added to it: x, y, z of
    // each of the three corners.
    std::array<float, 9> corners(const std::array<float, 3>& vertex1, const std::array<float, 2>& offset2,
                                 const std::array<float, 2>& offset3) const;

private:
    Matrix rz_;
    Matrix ry_;
    Matrix rx_;
};

}  // namespace pellor
