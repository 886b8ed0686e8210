// The committed examples are exactly what the generator lays out, so that
// they cannot drift from the code that documents them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "example_stages.h"
#include "lz/lz.h"
#include "stage/stage.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

TEST(Examples, CommittedFilesMatchTheGenerator) {
    for (const auto& example : examples::EXAMPLES) {
        const std::vector<std::uint8_t> packed = compress_lz(example.layout());
        const std::string committed = test::read_file(std::filesystem::path(EXAMPLES_DIR) / example.file_name);
        EXPECT_EQ(committed, std::string(packed.begin(), packed.end()))
            << example.file_name << " is out of date: rebuild and run make_examples";
    }
}

}  // namespace
}  // namespace pellor
