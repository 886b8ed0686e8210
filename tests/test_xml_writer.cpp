// The XML stream writer and the value writers: exact bytes of the dialect,
// escaping, the name tables, number texts and the config's code writers.
#include <gtest/gtest.h>

#include <cstring>

#include <bit>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "support/case_name.h"
#include "support/faulty_outputs.h"
#include "support/xml_check.h"
#include "extract_xml/config_values.h"
#include "xml/xml.h"

namespace pellor {
namespace {

// A writer over an output held in memory.
struct Document {
    // Declared before the writer, so it is built first and destroyed last; the writer's output is
    // made by it.
    MemoryOutputOpener opener;
    XmlWriter xml;

    // Ids handed to this writer are looked up in the config's tables, so the expected texts below
    // hold the config's element and attribute names.
    Document() {
        int error_code = 0;
        xml = xml_writer_open(opener.create("out.xml", OutputMode::TEXT, error_code), CONFIG_XML_NAMES.names());
    }
    // Closes before reading, because bytes still buffered reach the map at the close. The key must
    // be the name the constructor gave to create. If there is no such entry, operator[] returns an
    // empty string, so lost output shows up as a text mismatch.
    std::string finish() {
        xml_writer_close(xml);
        return opener.files["out.xml"];
    }
};

// The layout rules in one document: a start tag begins with a newline and four spaces per open
// ancestor, and nothing follows the last end tag. An attribute is followed by a space and an empty
// element ends in " />", which is why two spaces stand before the slash. The end tag of an element
// with text stays on the text's line.
TEST(XmlWriter, WorkedExampleByteForByte) {
    Document doc;
    XmlWriter& w = doc.xml;
    xml_open_element(w, XML_ELEMENT_PELLOR_STAGE);
    xml_write_attribute(w, XML_ATTRIBUTE_VERSION, "1.0.0");
    xml_open_element(w, XML_ELEMENT_START);
    xml_open_element(w, XML_ELEMENT_POSITION);
    xml_write_attribute(w, XML_ATTRIBUTE_X, "0.000000");
    xml_write_attribute(w, XML_ATTRIBUTE_Y, "2.750000");
    xml_write_attribute(w, XML_ATTRIBUTE_Z, "14.000000");
    xml_close_element(w);
    xml_close_element(w);
    xml_open_element(w, XML_ELEMENT_FALLOUT_PLANE);
    xml_write_attribute(w, XML_ATTRIBUTE_Y, "-20.000000");
    xml_close_element(w);
    xml_open_element(w, XML_ELEMENT_ANIM_LOOP_TIME);
    xml_write_text(w, "60.000000");
    xml_close_element(w);
    xml_open_element(w, XML_ELEMENT_NAME);
    xml_close_element(w);
    xml_close_element(w);
    const std::string xml = doc.finish();
    EXPECT_EQ(xml,
              "\n"
              "<pellorStage version=\"1.0.0\" >\n"
              "    <start >\n"
              "        <position x=\"0.000000\" y=\"2.750000\" z=\"14.000000\"  />\n"
              "    </start>\n"
              "    <falloutPlane y=\"-20.000000\"  />\n"
              "    <animLoopTime >60.000000</animLoopTime>\n"
              "    <name  />\n"
              "</pellorStage>");
    // The comparison above proves the bytes; this separate check proves that the expected text is
    // itself XML.
    EXPECT_TRUE(test::xml_well_formed(xml));
}

// One sequence of calls on a fresh writer and the whole document it must leave, leading newline
// included. The lambda need not close the writer, since the test does so through finish.
struct LayoutCase {
    std::string name;
    std::function<void(XmlWriter&)> calls;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LayoutCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const LayoutCase& row, std::ostream* os) { *os << row.name; }

class XmlLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(XmlLayout, WritesExactBytes) {
    Document doc;
    GetParam().calls(doc.xml);
    EXPECT_EQ(doc.finish(), GetParam().expected);
}

// The last argument builds the test names, which GoogleTest requires to be unique within the suite
// and free of spaces and punctuation. Keep to that when adding a row.
INSTANTIATE_TEST_SUITE_P(
    Rules, XmlLayout,
    ::testing::Values(
        LayoutCase{"RootWithVersionOnly",
                   [](XmlWriter& w) {
                       xml_open_element(w, XML_ELEMENT_PELLOR_STAGE);
                       xml_write_attribute(w, XML_ATTRIBUTE_VERSION, "1.0.0");
                       xml_close_element(w);
                   },
                   "\n<pellorStage version=\"1.0.0\"  />"},
        LayoutCase{"EmptyElementHasTwoSpacesBeforeSlash",
                   [](XmlWriter& w) {
                       xml_open_element(w, XML_ELEMENT_NAME);
                       // The start tag is still open here and stands as "<name ", so the close
                       // adds " />" and no end tag.
                       xml_close_element(w);
                   },
                   "\n<name  />"},
        LayoutCase{"EmptyTextCompletesTheStartTag",
                   [](XmlWriter& w) {
                       xml_open_element(w, XML_ELEMENT_NAME);
                       // Writing text ends the start tag even when there are no bytes to write:
                       // "<name " gains ">", and the close then needs a real end tag. Compare the
                       // row above, where no text call is made.
                       xml_write_text(w, "");
                       xml_close_element(w);
                   },
                   "\n<name ></name>"},
        LayoutCase{"BeginContentAloneGivesAnEndTagOnItsOwnLine",
                   [](XmlWriter& w) {
                       xml_open_element(w, XML_ELEMENT_ANIM_KEYFRAMES);
                       // Ends the start tag without writing text, so the end tag goes on its own
                       // line as it would after children. This is how a container that turns out
                       // to be empty differs from one with empty text.
                       xml_begin_content(w);
                       xml_close_element(w);
                   },
                   "\n<animKeyframes >\n</animKeyframes>"},
        LayoutCase{"ChildrenThenTextThenChild",
                   [](XmlWriter& w) {
                       xml_open_element(w, XML_ELEMENT_ITEM_GROUP);
                       xml_open_element(w, XML_ELEMENT_ANIM_KEYFRAMES);
                       xml_open_element(w, XML_ELEMENT_ROT_X);
                       xml_open_element(w, XML_ELEMENT_KEYFRAME);
                       xml_write_attribute(w, XML_ATTRIBUTE_TIME, "1");
                       xml_close_element(w);
                       xml_close_element(w);
                       xml_close_element(w);
                       xml_open_element(w, XML_ELEMENT_TYPE);
                       // Text keeps the end tag of type on the same line, but that must not carry
                       // over to the parent: once type is closed, itemGroup's end tag goes on a
                       // new line again.
                       xml_write_text(w, "PLAY");
                       xml_close_element(w);
                       xml_close_element(w);
                   },
                   "\n<itemGroup >\n"
                   "    <animKeyframes >\n"
                   "        <rotX >\n"
                   "            <keyframe time=\"1\"  />\n"
                   "        </rotX>\n"
                   "    </animKeyframes>\n"
                   "    <type >PLAY</type>\n"
                   "</itemGroup>"},
        LayoutCase{"CloseWithNothingOpenWritesNothing",
                   [](XmlWriter& w) {
                       // An empty stack has its own result, distinct from XML_REFUSED. It is tried
                       // before the first element and again after the last, to show that the
                       // surplus close neither wrote bytes nor upset the depth for what follows.
                       EXPECT_EQ(xml_close_element(w), XML_NOTHING_OPEN);
                       xml_open_element(w, XML_ELEMENT_FOG);
                       xml_write_text(w, "x");
                       xml_close_element(w);
                       EXPECT_EQ(xml_close_element(w), XML_NOTHING_OPEN);
                   },
                   "\n<fog >x</fog>"},
        LayoutCase{"AttributeOutsideAStartTagIsRefused",
                   [](XmlWriter& w) {
                       // Attributes are taken only while a start tag is open. This call comes
                       // before there is an element, and the one further down comes after text has
                       // ended the start tag.
                       EXPECT_EQ(xml_write_attribute(w, XML_ATTRIBUTE_X, "1"), XML_REFUSED);
                       xml_open_element(w, XML_ELEMENT_FOG);
                       xml_write_text(w, "t");
                       EXPECT_EQ(xml_write_attribute(w, XML_ATTRIBUTE_X, "1"), XML_REFUSED);
                       // The number and code forms must be refused in the same place. Their
                       // results are not looked at here, so the expected text is what shows that
                       // they wrote nothing.
                       xml_write_float_attribute(w, XML_ATTRIBUTE_Y, 2.0);
                       write_code_attribute(w, XML_ATTRIBUTE_EASING, EASINGS, 1);
                       xml_close_element(w);
                   },
                   "\n<fog >t</fog>"},
        LayoutCase{"IdsOutsideTheTablesAreInvalid",
                   [](XmlWriter& w) {
                       // An id without a name still opens a real level: the child is indented
                       // under it, and its end tag repeats the fallback name. Ids far beyond the
                       // table must behave like the Invalid id itself and not index past the end.
                       xml_open_element(w, XML_ELEMENT_INVALID);
                       xml_write_attribute(w, XML_ATTRIBUTE_INVALID, "a");
                       xml_write_attribute(w, static_cast<XmlAttributeId>(0xFFFFFFFFu), "b");
                       xml_open_element(w, static_cast<XmlElementId>(1000));
                       xml_close_element(w);
                       xml_close_element(w);
                   },
                   "\n<Invalid Invalid=\"a\" Invalid=\"b\" >\n    <Invalid  />\n</Invalid>"}),
    test::CaseName{});

// Every name comes out whole from its padded slot, and every id past the
// table's is written with the name for the others.
TEST(XmlWriter, NamesComeWholeFromTheirSlots) {
    Document doc;
    std::string expected;
    // Each element is closed before the next opens, so they stand side by side at depth zero
    // without indentation. The expected names come from config_element_name, which makes the
    // writer's padded table and that function check each other.
    for (std::uint32_t id : {0u, 1u, 19u, 20u, 51u, 52u, 53u, 1000u, 0xFFFFFFFFu}) {
        xml_open_element(doc.xml, id);
        xml_close_element(doc.xml);
        expected += "\n<" + std::string(config_element_name(static_cast<XmlElementId>(id))) + "  />";
    }
    xml_open_element(doc.xml, XML_ELEMENT_KEYFRAME);
    expected += "\n<keyframe ";
    // Runs one past the Invalid id, so the last round uses an id with no slot. The attributes pile
    // up in a single start tag, which may hold as many as the caller writes, repeated names
    // included.
    for (std::uint32_t id = 0; id <= XML_ATTRIBUTE_INVALID + 1; ++id) {
        xml_write_attribute(doc.xml, id, "v");
        expected += std::string(config_attribute_name(static_cast<XmlAttributeId>(id))) + "=\"v\" ";
    }
    // The number form looks up names too, so it is tried with both a listed id and one past the
    // table.
    xml_write_float_attribute(doc.xml, XML_ATTRIBUTE_EASING, 1.0);
    xml_write_float_attribute(doc.xml, 0xFFFFFFFFu, 2.0);
    xml_close_element(doc.xml);
    expected += "easing=\"1.000000\" Invalid=\"2.000000\"  />";
    EXPECT_EQ(doc.finish(), expected);
}

// A table of other names, as another vocabulary would make it.
TEST(XmlWriter, TakesItsNamesFromTheTableItIsGiven) {
    // With two element names and one attribute name, element id 2 and attribute id 1 are the first
    // past their tables and come out as "other". The long name is 24 bytes, and its "!" is written
    // as given, since names are not checked against XML's rules.
    static constexpr auto NAMES = make_xml_names(std::array<std::string_view, 2>{"a", "twentyFourBytesLongName!"},
                                                 std::array<std::string_view, 1>{"seven_b"}, "other");
    MemoryOutputOpener opener;
    int error_code = 0;
    XmlWriter w = xml_writer_open(opener.create("out.xml", OutputMode::TEXT, error_code), NAMES.names());
    xml_open_element(w, 0);
    xml_write_attribute(w, 0, "x");
    xml_write_attribute(w, 1, "y");
    xml_open_element(w, 1);
    xml_close_element(w);
    xml_open_element(w, 2);
    xml_write_text(w, "t");
    xml_close_element(w);
    xml_close_element(w);
    xml_writer_close(w);
    EXPECT_EQ(opener.files["out.xml"],
              "\n<a seven_b=\"x\" other=\"y\" >\n    <twentyFourBytesLongName!  />\n    <other >t</other>\n</a>");
}

// The escaper the SVG writer shares, into a string and into an output, with
// runs longer than the output's buffer.
TEST(XmlEscaping, TheSameIntoAStringAsIntoAnOutput) {
    const std::string run(70000, 'x');
    // The "&" after the long run checks that escaping goes on once a piece larger than the buffer
    // has passed through. The two quote characters separate the modes: the double quote is escaped
    // in attributes alone, the apostrophe in neither.
    const std::string text = "a<b&c>d\"e'f" + run + "&";
    const struct {
        XmlEscape where;
        std::string expected;
    } rows[] = {{XmlEscape::TEXT, "a&lt;b&amp;c&gt;d\"e'f" + run + "&amp;"},
                {XmlEscape::ATTRIBUTE, "a&lt;b&amp;c&gt;d&quot;e'f" + run + "&amp;"}};
    for (const auto& row : rows) {
        // Starts with some text to show that the escaper appends to the string and does not
        // replace it.
        std::string into_string = "kept ";
        xml_escape(into_string, text, row.where);
        EXPECT_EQ(into_string, "kept " + row.expected);
        MemoryOutputOpener opener;
        int error_code = 0;
        auto sink = opener.create("out", OutputMode::BINARY, error_code);
        xml_escape(*sink, text, row.where);
        // Must come before the map is read, as the output's bytes are complete there only after a
        // successful close.
        EXPECT_TRUE(sink->close());
        EXPECT_EQ(opener.files["out"], row.expected);
    }
}

TEST(XmlEscaping, CharactersXmlAllows) {
    struct Row {
        char32_t code;
        bool allowed;
    };
    // Most rows stand at the edges of the allowed ranges, so an off-by-one in a comparison fails
    // one of them: 0x1F is refused and the space right after it allowed, 0xD7FF and 0xE000 enclose
    // the refused surrogates, and 0x10FFFF is the last code allowed.
    const Row rows[] = {{0, false},       {8, false},      {'\t', true},     {'\n', true},     {0x0B, false},
                        {'\r', true},     {0x1F, false},   {' ', true},       {0x7F, true},      {0xD7FF, true},
                        {0xD800, false},  {0xDFFF, false}, {0xE000, true},    {0xFFFD, true},    {0xFFFE, false},
                        {0xFFFF, false},  {0x10000, true}, {0x10FFFF, true},  {0x110000, false}};
    // The cast lets the message print the code as a hex number; C++20 deletes the stream operator
    // that would take a char32_t.
    for (const Row& row : rows) EXPECT_EQ(xml_allows_character(row.code), row.allowed) << std::hex << static_cast<std::uint32_t>(row.code);
}

TEST(XmlWriter, EscapesTextAndAttributeValues) {
    Document doc;
    XmlWriter& w = doc.xml;
    xml_open_element(w, XML_ELEMENT_PELLOR_STAGE);
    xml_write_attribute(w, XML_ATTRIBUTE_VERSION, "a<b&c>d\"e'f");
    xml_open_element(w, XML_ELEMENT_NAME);
    // Special characters stand at the start, side by side at the end, and around a plain run, so
    // that empty runs between escapes are covered as well. Both quote characters stay as they are
    // in text.
    xml_write_text(w, "<&>\"'plain&&");
    xml_close_element(w);
    xml_write_string_element(w, XML_ELEMENT_NAME, "x<y");
    xml_close_element(w);
    const std::string xml = doc.finish();
    EXPECT_EQ(xml,
              "\n<pellorStage version=\"a&lt;b&amp;c&gt;d&quot;e'f\" >\n"
              "    <name >&lt;&amp;&gt;\"'plain&amp;&amp;</name>\n"
              "    <name >x&lt;y</name>\n"
              "</pellorStage>");
    EXPECT_TRUE(test::xml_well_formed(xml));
}

TEST(XmlWriter, OtherBytesPassUnchanged) {
    Document doc;
    // The explicit length and the separately added zero byte keep the string from ending early,
    // and the "z" after the zero shows that the writer goes by size, not by a terminator. There is
    // no well-formedness check here because XML does not allow these control characters.
    const std::string bytes = std::string("\x01\x7F\x80\xFF\t", 5) + std::string(1, '\0') + "z";
    xml_write_string_element(doc.xml, XML_ELEMENT_NAME, bytes);
    EXPECT_EQ(doc.finish(), "\n<name >" + bytes + "</name>");
}

TEST(XmlWriter, TwentyOneNestedElementsAreRefused) {
    Document doc;
    XmlWriter& w = doc.xml;
    // Fills the stack to its limit of 20. The next open must be refused without a byte written,
    // and without ending the start tag of the innermost object.
    for (int i = 0; i < XML_WRITER_MAX_DEPTH; ++i) EXPECT_EQ(xml_open_element(w, XML_ELEMENT_OBJECT), XML_WRITTEN);
    EXPECT_EQ(xml_open_element(w, XML_ELEMENT_NAME), XML_REFUSED);
    // These helpers open, fill and close an element in one call, so they must stop when the open
    // is refused. If one went on, its text would land in the 20th object and its close would end
    // that object, and the count of closes below would no longer fit.
    xml_write_float_element(w, XML_ELEMENT_NAME, 1.0f);
    xml_write_string_element(w, XML_ELEMENT_NAME, "x");
    write_code_element(w, XML_ELEMENT_TYPE, ANIM_STATES, 0);
    write_vec3_element(w, XML_ELEMENT_POSITION, 1, 2, 3);
    // The 20th element can still hold text, at the deepest indentation.
    xml_write_text(w, "deep");
    for (int i = 0; i < XML_WRITER_MAX_DEPTH; ++i) EXPECT_EQ(xml_close_element(w), XML_WRITTEN);
    EXPECT_EQ(xml_close_element(w), XML_NOTHING_OPEN);
    const std::string xml = doc.finish();

    std::string expected;
    for (std::size_t i = 0; i < XML_WRITER_MAX_DEPTH; ++i) {
        // A parent's start tag is completed only when its child opens, so the ">" belongs before
        // each element but the first. The innermost object gets its ">" from the text.
        if (i > 0) expected += ">";
        expected += "\n" + std::string(4 * i, ' ') + "<object ";
    }
    expected += ">deep</object>";
    // Starts one level above the innermost object, whose end tag already follows "deep" on the
    // same line. With 20 levels the body sees i from 18 down to 0; testing before the decrement
    // keeps the unsigned counter from wrapping inside the loop.
    for (std::size_t i = XML_WRITER_MAX_DEPTH - 1; i-- > 0;) expected += "\n" + std::string(4 * i, ' ') + "</object>";
    EXPECT_EQ(xml, expected);
    EXPECT_TRUE(test::xml_well_formed(xml));
}

TEST(XmlWriter, FailedWriterAcceptsEveryCallAndWritesNothing) {
    // A null output gives a writer in the failed state, so callers may go on making their calls
    // without testing for it first.
    XmlWriter w = xml_writer_open(nullptr, CONFIG_XML_NAMES.names());
    EXPECT_EQ(w.state, XML_WRITER_FAILED);
    EXPECT_EQ(xml_open_element(w, XML_ELEMENT_PELLOR_STAGE), XML_REFUSED);
    EXPECT_EQ(xml_write_attribute(w, XML_ATTRIBUTE_VERSION, "1.0.0"), XML_REFUSED);
    EXPECT_FALSE(xml_begin_content(w));
    EXPECT_EQ(xml_write_text(w, "x"), XML_REFUSED);
    EXPECT_EQ(xml_new_line(w), XML_REFUSED);
    write_vec3_element(w, XML_ELEMENT_POSITION, 1, 2, 3);
    xml_write_float_element(w, XML_ELEMENT_ANIM_LOOP_TIME, 1);
    write_code_element(w, XML_ELEMENT_TYPE, GOAL_TYPES, 1);
    // Refused rather than XML_NOTHING_OPEN, although the depth is zero: the failed state takes
    // precedence over the empty stack.
    EXPECT_EQ(xml_close_element(w), XML_REFUSED);
    EXPECT_EQ(w.state, XML_WRITER_FAILED);
    EXPECT_EQ(w.depth, 0);
    // Closing a writer that never had an output is no error, and it moves the state on from failed
    // to closed.
    EXPECT_TRUE(xml_writer_close(w));
    EXPECT_EQ(w.state, XML_WRITER_CLOSED);
}

TEST(XmlWriter, ClosedWriterWritesNothingMore) {
    Document doc;
    xml_write_string_element(doc.xml, XML_ELEMENT_NAME, "a");
    EXPECT_TRUE(xml_writer_close(doc.xml));
    EXPECT_EQ(xml_open_element(doc.xml, XML_ELEMENT_NAME), XML_REFUSED);
    EXPECT_EQ(xml_close_element(doc.xml), XML_REFUSED);
    // Read straight from the map, since the writer is already closed. The refused open after the
    // close must have left no trace.
    EXPECT_EQ(doc.opener.files["out.xml"], "\n<name >a</name>");
}

TEST(XmlWriter, CloseReportsAnOutputThatLostBytes) {
    // The backend loses what it is given. The test relies on the close alone to report that, so a
    // caller has to check its result. The state becomes closed even when the report is false.
    XmlWriter w = xml_writer_open(std::make_unique<OutputSink>(std::make_unique<test::FaultyBackend>(test::OutputFault::full(""))),
                                  CONFIG_XML_NAMES.names());
    xml_write_string_element(w, XML_ELEMENT_NAME, "lost");
    EXPECT_FALSE(xml_writer_close(w));
    EXPECT_EQ(w.state, XML_WRITER_CLOSED);
}

// Small pieces, pieces larger than the sink's buffer and single bytes all
// arrive, in order.
TEST(OutputSinkOrder, PiecesOfEverySizeArriveInOrder) {
    MemoryOutputOpener opener;
    int error_code = 0;
    auto sink = opener.create("out", OutputMode::BINARY, error_code);
    std::string expected;
    std::string large(200000, ' ');
    // A repeating alphabet in place of one letter lets a piece that was dropped, doubled or moved
    // show up in the comparison, unless the shift is a multiple of 26.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
    for (int round = 0; round < 3; ++round) {
        sink->write("head");
        // An empty view whose data pointer is null must add nothing and must not disturb the bytes
        // around it.
        sink->write(std::string_view());
        sink->write(large);
        sink->put('!');
        expected += "head" + large + "!";
    }
    // 140000 bytes in two-byte pieces, so the buffer fills and empties through small writes alone,
    // after the large pieces above.
    for (int i = 0; i < 70000; ++i) sink->write("xy");
    expected += [] {
        std::string pairs;
        for (int i = 0; i < 70000; ++i) pairs += "xy";
        return pairs;
    }();
    EXPECT_TRUE(sink->close());
    EXPECT_EQ(opener.files["out"], expected);
}

// Records the size of every piece the sink hands on.
class PieceSizes : public OutputBackend {
public:
    // Holds references, so the vector and the string must outlive the sink that owns this object:
    // the sink's last piece arrives as late as its close.
    explicit PieceSizes(std::vector<std::size_t>& sizes, std::string& bytes) : sizes_(sizes), bytes_(bytes) {}
    // Copies the bytes, as the sink may reuse its buffer after the call, and reports success so
    // that the sink never stops on a failure.
    bool write(const char* data, std::size_t size) override {
        sizes_.push_back(size);
        bytes_.append(data, size);
        return true;
    }
    bool flush() override { return true; }
    bool finish() override { return true; }

private:
    std::vector<std::size_t>& sizes_;
    std::string& bytes_;
};

// Bytes still buffered when the output closes count against the bound too:
// the close that hands them on reports the bound, and nothing is committed.
TEST(OutputSinkBudget, LastBytesPastTheBoundAreReportedAsTheBound) {
    MemoryOutputOpener opener;
    int error_code = 0;
    auto sink = opener.create("out", OutputMode::BINARY, error_code);
    OutputBudget budget;
    budget.limit = 10;
    sink->limit_to(budget, "out");
    // Stands outside the try on purpose of the check: 100 bytes are over the bound of 10 but stay
    // in the buffer, so nothing may be thrown yet. An exception here would fail the test.
    sink->write(std::string(100, 'x'));
    try {
        sink->close();
        // Reached only if the close returned, whether with true or false; the bound has to arrive
        // as an exception.
        ADD_FAILURE() << "the close did not report the bound";
    } catch (const OutputLimitReached& reached) {
        EXPECT_EQ(reached.path(), "out");
        EXPECT_EQ(reached.limit(), 10u);
    }
    // Uses count because operator[] would insert the entry whose absence is being checked.
    EXPECT_EQ(opener.files.count("out"), 0u);
}

// The first block goes out whole when the bytes reach its edge exactly, by a
// write or by a reserve and commit, and the writes after it start the next.
TEST(OutputSinkOrder, BytesThatEndAtTheBlockEdgeCompleteTheBlock) {
    constexpr std::size_t BLOCK = OutputSink::BLOCK_SIZE;
    for (const bool committed : {false, true}) {
        // Both are declared before the sink, since its backend refers to them and must not outlive
        // them.
        std::vector<std::size_t> sizes;
        std::string arrived;
        OutputSink sink(std::make_unique<PieceSizes>(sizes, arrived));
        // Leaves room for exactly six bytes in the block, which the two branches below fill in
        // their two ways.
        std::string expected(BLOCK - 6, 'a');
        sink.write(expected);
        if (committed) {
            char* at = sink.reserve(6);
            std::memcpy(at, "bcdefg", 6);
            // Commit takes the position just past the last byte written, not a count. It must lie
            // within the six bytes reserved.
            sink.commit(at + 6);
        } else {
            sink.write("bcdefg");
        }
        expected += "bcdefg";
        // A single byte first, then more than the room the buffer keeps past
        // a block.
        for (int i = 0; i < 3000; ++i) {
            // Each round adds three bytes, 9000 in all. The first single byte must open the second
            // block; if the full block were still waiting, it would go out as part of the first
            // piece.
            sink.put('z');
            sink.write("xy");
            expected += "zxy";
        }
        EXPECT_TRUE(sink.close());
        // Exactly two pieces: the full block, then the rest handed on by the close. A first piece
        // of another size would mean the edge was missed by one of the two ways of writing.
        EXPECT_EQ(sizes, (std::vector<std::size_t>{BLOCK, 9000})) << (committed ? "commit" : "write");
        // Compared inside EXPECT_TRUE so that a failure does not print both long strings.
        EXPECT_TRUE(arrived == expected) << (committed ? "commit" : "write");
    }
}

// ---------------------------------------------------------------------------
// Value writers.

struct NumberCase {
    // The expected text is shared by the element and the attribute form, so a row cannot allow the
    // two to differ.
    std::string name;
    float value;
    std::string text;
};

class FloatText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(FloatText, ElementAndAttributeAgree) {
    Document doc;
    xml_write_float_element(doc.xml, XML_ELEMENT_ANIM_LOOP_TIME, GetParam().value);
    xml_open_element(doc.xml, XML_ELEMENT_FALLOUT_PLANE);
    // The attribute takes a double. Widening a float is exact, so both forms start from the same
    // value and must round it alike.
    xml_write_float_attribute(doc.xml, XML_ATTRIBUTE_Y, static_cast<double>(GetParam().value));
    xml_close_element(doc.xml);
    const std::string& t = GetParam().text;
    EXPECT_EQ(doc.finish(), "\n<animLoopTime >" + t + "</animLoopTime>\n<falloutPlane y=\"" + t + "\"  />");
}

// Negating it flips the sign bit, which is how the NegativeNaN row gets a value that prints as
// "-nan".
const float NAN_POSITIVE = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Texts, FloatText,
    ::testing::Values(NumberCase{"Positive", 2.75f, "2.750000"},
                      NumberCase{"NegativeWhole", -20.0f, "-20.000000"},
                      NumberCase{"RoundedDown", 0.0054931640625f, "0.005493"},
                      NumberCase{"TieToEvenDown", 0.0078125f, "0.007812"},
                      NumberCase{"TieToEvenUp", 0.0234375f, "0.023438"},
                      NumberCase{"NegativeZero", -0.0f, "-0.000000"},
                      NumberCase{"LargestAngle", 359.9945068359375f, "359.994507"},
                      NumberCase{"LargestFloat", 3.4028235e38f, "340282346638528859811704183484516925440.000000"},
                      NumberCase{"NaN", NAN_POSITIVE, "nan"},
                      NumberCase{"NegativeNaN", -NAN_POSITIVE, "-nan"},
                      NumberCase{"Infinity", INF, "inf"},
                      NumberCase{"NegativeInfinity", -INF, "-inf"},
                      NumberCase{"TinyNegativeRoundsToNegativeZero", -1e-9f, "-0.000000"}),
    test::CaseName{});

TEST(ValueWriters, IntegerTexts) {
    Document doc;
    xml_write_uint_element(doc.xml, XML_ELEMENT_ANIM_GROUP_ID, 65535);
    xml_write_uint_element(doc.xml, XML_ELEMENT_ANIM_GROUP_ID, 4294967295u);
    xml_write_int_element(doc.xml, XML_ELEMENT_NAME, -1);
    // The smallest 32-bit integer has no positive counterpart in its type, so a formatter that
    // simply negates it would overflow.
    xml_write_int_element(doc.xml, XML_ELEMENT_NAME, std::numeric_limits<std::int32_t>::min());
    xml_open_element(doc.xml, XML_ELEMENT_COUNT);
    // This value is exact as a double but not as a float, which would print 4294967296.000000. It
    // shows that the attribute does not narrow its number.
    xml_write_float_attribute(doc.xml, XML_ATTRIBUTE_X, static_cast<double>(4294967295u));
    xml_close_element(doc.xml);
    EXPECT_EQ(doc.finish(),
              "\n<animGroupId >65535</animGroupId>"
              "\n<animGroupId >4294967295</animGroupId>"
              "\n<name >-1</name>"
              "\n<name >-2147483648</name>"
              "\n<count x=\"4294967295.000000\"  />");
}

TEST(ValueWriters, VectorsAndInitialRotation) {
    Document doc;
    write_vec3_element(doc.xml, XML_ELEMENT_POSITION, 1, -2.5f, 3);
    // The three angle codes are written as plain numbers, not turned into degrees: 16384 comes out
    // as 16384.000000.
    write_initial_rotation(doc.xml, 0, 16384, 65535);
    EXPECT_EQ(doc.finish(),
              "\n<position x=\"1.000000\" y=\"-2.500000\" z=\"3.000000\"  />"
              "\n<initialRotation x=\"0.000000\" y=\"16384.000000\" z=\"65535.000000\"  />");
}

// An element of number attributes written in one piece is what the element
// opened, given its attributes one by one and closed gives, in every state
// the writer may be in: after a sibling, inside a start tag still open,
// after text, at the deepest level (refused, nothing written), with an
// unknown name and once failed or closed. The writer's state afterwards is
// the same too, so that what follows is.
TEST(ValueWriters, NumberElementIsTheElementWrittenPieceByPiece) {
    // The values cover a plain number, a zero whose sign must survive, and an attribute id without
    // a name that carries 1e300, whose fixed text has 301 digits before the point and is not a
    // widened float.
    const std::array attributes{XmlNumberAttribute{XML_ATTRIBUTE_X, 1.5}, XmlNumberAttribute{XML_ATTRIBUTE_TIME, -0.0},
                                XmlNumberAttribute{9999, 1e300}};
    const auto one_piece = [&](XmlWriter& w, std::uint32_t element) { xml_write_number_element(w, element, attributes); };
    const auto by_pieces = [&](XmlWriter& w, std::uint32_t element) {
        // Needed at the deepest level: after a refused open, the attributes would go into the
        // parent's start tag, which is still open, and the close would end the parent.
        if (xml_open_element(w, element) != XML_WRITTEN) return;
        for (const XmlNumberAttribute& a : attributes) xml_write_float_attribute(w, a.attribute, a.value);
        xml_close_element(w);
    };
    // The sequence takes the element writer as a parameter, so the same calls run once piece by
    // piece and once in one piece.
    struct Row {
        const char* name;
        std::function<void(XmlWriter&, const std::function<void(XmlWriter&, std::uint32_t)>&)> run;
    };
    const Row rows[] = {
        {"after a sibling", [](XmlWriter& w, const auto& element) {
             element(w, XML_ELEMENT_POSITION);
             element(w, XML_ELEMENT_SCALE);
         }},
        {"in an open start tag", [](XmlWriter& w, const auto& element) {
             xml_open_element(w, XML_ELEMENT_START);
             xml_write_attribute(w, XML_ATTRIBUTE_VERSION, "1");
             element(w, XML_ELEMENT_POSITION);
             xml_close_element(w);
         }},
        {"after text", [](XmlWriter& w, const auto& element) {
             xml_open_element(w, XML_ELEMENT_START);
             xml_write_text(w, "t");
             element(w, XML_ELEMENT_POSITION);
             xml_close_element(w);
         }},
        {"at the deepest level", [](XmlWriter& w, const auto& element) {
             for (int i = 0; i < XML_WRITER_MAX_DEPTH; ++i) xml_open_element(w, XML_ELEMENT_OBJECT);
             // With 20 objects open this one is refused. After the close below there is room for
             // one more, so the second call writes its element and the row also covers the last
             // level that fits.
             element(w, XML_ELEMENT_POSITION);
             xml_close_element(w);
             element(w, XML_ELEMENT_POSITION);
         }},
        {"unknown name", [](XmlWriter& w, const auto& element) { element(w, 9999); }},
        {"closed", [](XmlWriter& w, const auto& element) {
             // The later finish closes this writer a second time, which must be harmless. The
             // element and the sibling after it are refused, so both documents stay empty.
             xml_writer_close(w);
             element(w, XML_ELEMENT_POSITION);
         }},
    };
    for (const Row& row : rows) {
        Document pieces;
        Document whole;
        row.run(pieces.xml, by_pieces);
        row.run(whole.xml, one_piece);
        // Equal bytes are not enough: the state, the depth and the end tag's place decide how the
        // next call behaves.
        EXPECT_EQ(whole.xml.state, pieces.xml.state) << row.name;
        EXPECT_EQ(whole.xml.depth, pieces.xml.depth) << row.name;
        EXPECT_EQ(whole.xml.close_on_new_line, pieces.xml.close_on_new_line) << row.name;
        // What follows comes out the same too.
        for (Document* doc : {&pieces, &whole}) xml_write_string_element(doc->xml, XML_ELEMENT_NAME, "next");
        const std::string expected = pieces.finish();
        EXPECT_EQ(whole.finish(), expected) << row.name;
        // Guards against two documents that agree because neither holds the element. The closed
        // row is left out, since nothing is written there.
        if (std::string_view(row.name) != "closed") {
            EXPECT_NE(expected.find(" x=\"1.500000\" "), std::string::npos) << row.name;
        }
    }
    // Tried apart from the rows because a Document opens its writer over a memory output.
    XmlWriter failed = xml_writer_open(nullptr, CONFIG_XML_NAMES.names());
    one_piece(failed, XML_ELEMENT_POSITION);
    EXPECT_EQ(failed.state, XML_WRITER_FAILED);
}

// Widened floats take an integer formatting path; every float must print as
// the general conversion prints it. Every exponent is covered, with
// mantissas that include exact ties at the sixth decimal.
TEST(ValueWriters, FloatTextsMatchTheGeneralConversion) {
    // The conversion writes no terminator, so the string ends at the returned pointer. 330 bytes
    // are ample: the largest double takes 309 digits, a point, six decimals and perhaps a sign.
    auto general = [](double value) {
        char buffer[330];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
        return std::string(buffer, result.ptr);
    };
    // A fixed seed gives the same values in each run, so a failure can be repeated.
    std::mt19937 random(12345);
    // Exponent 0 covers zero and the subnormals. 255 is left out because it encodes infinities and
    // NaNs, which have their own rows in FloatText.
    for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
        for (int i = 0; i < 400; ++i) {
            std::uint32_t mantissa = random() & 0x7FFFFF;
            // Clears the lowest i bits of a full mantissa: i = 0 keeps 0x7FFFFF, i = 20 leaves
            // 0x700000, i = 23 leaves 0. The last makes a power of two, and with exponent 120 that
            // is 0.0078125, an exact tie.
            if (i < 24) mantissa = (0x7FFFFFu >> i) << i;  // few low bits: ties are likely
            for (std::uint32_t sign : {0u, 0x80000000u}) {
                // Puts the sign bit, the eight exponent bits and the 23 mantissa bits in place and
                // reads them as a float.
                const float value = std::bit_cast<float>(sign | (exponent << 23) | mantissa);
                const std::string expected = general(static_cast<double>(value));
                // Stops at the first mismatch, as the loops make 204000 comparisons. The message
                // shows the value in hexadecimal, which loses no bits.
                ASSERT_EQ(format_fixed6(static_cast<double>(value)), expected) << std::hexfloat << value;
            }
        }
    }
}

// The expected text leaves out the leading newline; the test adds it, so a row holds a single
// element at the top level.
struct CodeCase {
    std::string name;
    std::function<void(XmlWriter&)> write;
    std::string expected;
};

void PrintTo(const CodeCase& row, std::ostream* os) { *os << row.name; }

class CodeWriters : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodeWriters, WritesTheListedTextOrNothing) {
    Document doc;
    GetParam().write(doc.xml);
    EXPECT_EQ(doc.finish(), "\n" + GetParam().expected);
}

// An empty text stands for a code that is not in the table: the element is still written, but
// closed at once. The lambda must capture the code by copy, because it runs long after this
// function has returned.
CodeCase anim(std::uint16_t code, const std::string& text) {
    return {"AnimState" + std::to_string(code),
            [code](XmlWriter& w) { write_code_element(w, XML_ELEMENT_ANIM_INITIAL_STATE, ANIM_STATES, code); },
            text.empty() ? "<animInitialState  />" : "<animInitialState >" + text + "</animInitialState>"};
}
CodeCase seesaw(std::uint16_t code, const std::string& text) {
    return {"Seesaw" + std::to_string(code), [code](XmlWriter& w) { write_code_element(w, XML_ELEMENT_ANIM_SEESAW_TYPE, SEESAW_TYPES, code); },
            text.empty() ? "<animSeesawType  />" : "<animSeesawType >" + text + "</animSeesawType>"};
}
// The row name uses the code in decimal, so 0x0101 is listed as Goal257.
CodeCase goal(std::uint16_t code, const std::string& text) {
    return {"Goal" + std::to_string(code), [code](XmlWriter& w) { write_code_element(w, XML_ELEMENT_TYPE, GOAL_TYPES, code); },
            text.empty() ? "<type  />" : "<type >" + text + "</type>"};
}
CodeCase fog(std::uint8_t code, const std::string& text) {
    return {"Fog" + std::to_string(code), [code](XmlWriter& w) { write_code_element(w, XML_ELEMENT_TYPE, FOG_TYPES, code); },
            text.empty() ? "<type  />" : "<type >" + text + "</type>"};
}
// Here an unlisted code drops the whole attribute, name included, while for elements only the text
// is missing. The keyframe is opened first because an attribute needs an open start tag.
CodeCase easing(std::uint32_t code, const std::string& text) {
    return {"Easing" + std::to_string(code),
            [code](XmlWriter& w) {
                xml_open_element(w, XML_ELEMENT_KEYFRAME);
                write_code_attribute(w, XML_ATTRIBUTE_EASING, EASINGS, code);
                xml_close_element(w);
            },
            text.empty() ? "<keyframe  />" : "<keyframe easing=\"" + text + "\"  />"};
}

// The rows pair listed codes with unlisted ones: the code after the last, gaps inside a table such
// as fog 1 and 3, and the largest value of some code types. Goal codes must match in full: 0x0001,
// 0x0101 and 0x0201 have texts, while 0x0100 and 0x0301 share a byte with them and have none.
INSTANTIATE_TEST_SUITE_P(
    Codes, CodeWriters,
    ::testing::Values(anim(0, "PLAY"), anim(1, "PAUSE"), anim(2, "PLAY_BACKWARDS"), anim(3, "FAST_FORWARD"),
                      anim(4, ""), anim(65535, ""),
                      seesaw(0, "LOOPING_ANIMATION"), seesaw(1, "PLAY_ONCE_ANIMATION"), seesaw(2, "SEESAW"),
                      seesaw(3, ""),
                      goal(0x0001, "blue"), goal(0x0101, "green"), goal(0x0201, "red"), goal(0, ""), goal(2, ""),
                      goal(0x0100, ""), goal(0x0301, ""),
                      fog(0, "GX_FOG_NONE"), fog(2, "GX_FOG_LIN"), fog(4, "GX_FOG_EXP"), fog(5, "GX_FOG_EXP2"),
                      fog(6, "GX_FOG_REVEXP"), fog(7, "GX_FOG_REVEXP2"), fog(1, ""), fog(3, ""), fog(8, ""),
                      fog(255, ""),
                      easing(0, "CONSTANT"), easing(1, "LINEAR"), easing(2, "EASED"), easing(3, ""),
                      easing(0xFFFFFFFFu, "")),
    test::CaseName{});

}  // namespace
}  // namespace pellor
