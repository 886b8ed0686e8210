// The README and the manual page list the texts of every code, as the
// builder reads them: a text added to a code table and not to the docs
// fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "stage/config.h"
#include "support/tool_runner.h"

namespace pellor {
namespace {

TEST(Docs, ListEveryCodeText) {
    const std::filesystem::path docs(DOCS_DIR);
    const std::string readme = test::read_file(docs.parent_path() / "README.md");
    const std::string manual = test::read_file(docs / "Pellor_LZ_Tool.1");
    for (const CodeTable* table : {&GOAL_TYPES, &BANANA_TYPES, &SEESAW_TYPES, &ANIM_STATES, &FOG_TYPES, &EASINGS}) {
        SCOPED_TRACE(std::string(table->name));
        // README: a table cell "`a`, `b`, `c`"; manual: ".BR a ", " b ", " c".
        std::string cell = "| ";
        std::string line = ".BR ";
        for (std::size_t i = 0; i < table->codes.size(); ++i) {
            cell += (i == 0 ? "`" : ", `") + std::string(table->codes[i].text) + "`";
            line += (i == 0 ? "" : " \", \" ") + std::string(table->codes[i].text);
        }
        cell += " |\n";
        line += "\n";
        EXPECT_NE(readme.find(cell), std::string::npos) << cell;
        EXPECT_NE(manual.find(line), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace pellor
