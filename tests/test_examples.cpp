// The committed examples are exactly what the generator lays out, so that
// they cannot drift from the code that documents them.
#include <gtest/gtest.h>
#include <tiny_obj_loader.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "example_stages.h"
#include "lz/lz.h"
#include "stage/stage.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

// Compares whole files byte for byte, so a change in the compressor's output makes the committed
// examples out of date just as a change in a layout does.
TEST(Examples, CommittedFilesMatchTheGenerator) {
    for (const auto& example : examples::EXAMPLES) {
        const std::vector<std::uint8_t> packed = compress_lz(example.layout());
        const std::string committed = test::read_file(std::filesystem::path(EXAMPLES_DIR) / example.file_name);
        EXPECT_EQ(committed, std::string(packed.begin(), packed.end()))
            << example.file_name << " is out of date: rebuild and run make_examples";
    }
}

// An OBJ reader shows a face from the side its corners wind round; the
// example's faces must agree with the normals the file stores.
TEST(Examples, SampleStageFacesWindWithTheirNormals) {
    test::TempDir dir;
    // Uses the committed file, so the test covers the decompression and the OBJ writer as well as
    // the layout.
    dir.write("sample_stage.lz", test::read_file(std::filesystem::path(EXAMPLES_DIR) / "sample_stage.lz"));
    const test::ToolRun run = test::run_tool(dir, {"-collision", "sample_stage.lz"});
    ASSERT_EQ(run.exit_code, 0) << run.out;

    tinyobj::ObjReader reader;
    tinyobj::ObjReaderConfig config;
    // Keeps faces as the tool wrote them. The loop below steps three indices at a time and so
    // relies on every face being a triangle.
    config.triangulate = false;
    ASSERT_TRUE(reader.ParseFromString(dir.read("sample_stage.lz.raw.obj"), "", config)) << reader.Error();
    const tinyobj::attrib_t& attrib = reader.GetAttrib();
    std::size_t faces = 0;
    for (const tinyobj::shape_t& shape : reader.GetShapes()) {
        const auto& indices = shape.mesh.indices;
        for (std::size_t f = 0; f + 2 < indices.size(); f += 3, ++faces) {
            const auto corner = [&](std::size_t i, std::size_t axis) {
                // The vertex array is flat, three numbers to a vertex: axis 1 of vertex 2 is
                // element 7.
                return double{attrib.vertices[3 * static_cast<std::size_t>(indices[f + i].vertex_index) + axis]};
            };
            double edge1[3];
            double edge2[3];
            for (std::size_t axis = 0; axis < 3; ++axis) {
                edge1[axis] = corner(1, axis) - corner(0, axis);
                edge2[axis] = corner(2, axis) - corner(0, axis);
            }
            // The cross product of the two edges points to the side from which the corners run
            // counter-clockwise: edges (1,0,0) and (0,1,0) give (0,0,1).
            const double face[3] = {edge1[1] * edge2[2] - edge1[2] * edge2[1], edge1[2] * edge2[0] - edge1[0] * edge2[2],
                                    edge1[0] * edge2[1] - edge1[1] * edge2[0]};
            const std::size_t n = 3 * static_cast<std::size_t>(indices[f].normal_index);
            const double along = face[0] * attrib.normals[n] + face[1] * attrib.normals[n + 1] +
                                 face[2] * attrib.normals[n + 2];
            const double size = std::sqrt(face[0] * face[0] + face[1] * face[1] + face[2] * face[2]);
            // For a normal of length 1 this demands an angle below about 2.6 degrees. A face wound
            // the other way gives a negative value, and one without area gives 0 > 0, so both
            // fail.
            EXPECT_GT(along, 0.999 * size) << shape.name << " face " << f / 3;
        }
    }
    // Without a lower bound, an OBJ with no faces would pass the loop unchecked.
    EXPECT_GE(faces, 16u);
}

}  // namespace
}  // namespace pellor
