// The lines the config reader gives its events, which it counts from the
// byte an event starts at only when a message needs one, held to the lines
// expat itself counts for the same events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "builder/xml_events.h"
#include "support/xml_lines.h"

namespace pellor {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The lines of a well-formed document, as the reader gives them and as
// expat counts them.
std::vector<std::uint32_t> reader_lines(const std::string& document) {
    std::vector<std::uint32_t> lines;
    EXPECT_TRUE(test::reader_lines(bytes_of(document), lines));
    return lines;
}

std::vector<std::uint32_t> expat_lines(const std::string& document) {
    std::vector<std::uint32_t> lines;
    EXPECT_TRUE(test::expat_lines(bytes_of(document), lines));
    return lines;
}

// A random document whose line breaks (LF, CR, CRLF, and a CR LF split by
// other text) fall in text, between attributes, in attribute values,
// comments, CDATA sections and processing instructions, and between
// elements.
std::string random_document(std::mt19937& random, std::size_t elements, bool line_feeds_only = false) {
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const char* const breaks[] = {"\n", " ", "\r", "\r\n", "\n\r", "\r\r\n"};
    const auto gap = [&] {
        std::string text;
        for (std::size_t i = pick(4); i > 0; --i) text += breaks[pick(line_feeds_only ? 2 : std::size(breaks))];
        return text;
    };
    std::string document = pick(2) ? "<?xml version=\"1.0\"?>" + gap() : "";
    document += "<root" + gap() + ">";
    for (std::size_t i = 0; i < elements; ++i) {
        switch (pick(6)) {
        case 0: document += "<a" + gap() + " x=\"1" + gap() + "\"" + gap() + "/>"; break;
        case 1: document += "<b>t" + gap() + "<c" + gap() + "/>" + gap() + "</b" + gap() + ">"; break;
        case 2: document += "<!--" + gap() + "-->"; break;
        case 3: document += "<d><![CDATA[" + gap() + "]]></d>"; break;
        case 4: document += "<?pi " + gap() + "?><e/>"; break;
        default: document += gap(); break;
        }
    }
    return document + "</root>" + gap();
}

// The document in UTF-16, with its byte-order mark or without.
std::string utf16(const std::string& document, bool big_endian, bool mark) {
    std::string out;
    if (mark) out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : document) {
        out += big_endian ? '\0' : c;
        out += big_endian ? c : '\0';
    }
    return out;
}

TEST(XmlLines, EveryEventHasTheLineExpatCounts) {
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        // Most documents have only line feeds, which are counted otherwise.
        const std::string document = random_document(random, 1 + random() % (round % 3 == 0 ? 400 : 40), round % 3 == 0);
        ASSERT_EQ(reader_lines(document), expat_lines(document)) << document;
        const bool big_endian = round % 2 == 0;
        const std::string wide = utf16(document, big_endian, round % 4 < 2);
        ASSERT_EQ(reader_lines(wide), expat_lines(wide)) << document;
    }
}

// A carriage return and its line feed on either side of a place the count
// starts from again (every 4 KiB), in a document with no other carriage
// return: one line end.
TEST(XmlLines, ALineEndSplitWhereTheCountGoesOn) {
    for (const std::size_t split : {std::size_t{4096}, std::size_t{8192}, std::size_t{1} << 20}) {
        std::string document = "<root>\n";
        while (document.size() + 2 < split) document += document.size() + 10 < split ? "<a/>\n" : " ";
        while (document.size() + 1 < split) document += ' ';
        document += "\r\n<b/>\n<c/>\n</root>";
        ASSERT_EQ(document[split - 1], '\r');
        EXPECT_EQ(reader_lines(document), expat_lines(document)) << split;
    }
    // Blank lines by the thousand, more than the count adds up in one go.
    const std::string blank_lines = "<root>" + std::string(10000, '\n') + "<a/>" + std::string(3, '\n') + "</root>";
    EXPECT_EQ(reader_lines(blank_lines), (std::vector<std::uint32_t>{1, 10001, 10001, 10004}));
}

// A document of several pieces and many marks of the count: lines far into
// it, and a line asked for again after later ones.
TEST(XmlLines, LinesFarIntoALargeDocumentAndAgainAfterLaterOnes) {
    std::mt19937 random(11);
    const std::string document = random_document(random, 110000);
    ASSERT_GT(document.size(), std::size_t{1} << 20);
    EXPECT_EQ(reader_lines(document), expat_lines(document));

    class Again final : public build_detail::XmlEvents {
    public:
        bool start(const char*, const char**) override {
            if (first_ == 0) first_ = offset() + 1;
            return false;
        }
        void end(const Text&) override { lines.push_back({line(), line_at(first_ - 1)}); }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;

    private:
        std::uint64_t first_ = 0;
    };
    Again events;
    build_detail::XmlRefusal refusal;
    ASSERT_TRUE(build_detail::read_xml(bytes_of(document), events, refusal));
    const std::vector<std::uint32_t> ends = expat_lines(document);
    ASSERT_FALSE(events.lines.empty());
    EXPECT_EQ(events.lines.back().first, ends.back());
    for (const auto& [line, first] : events.lines) EXPECT_EQ(first, ends.front());
}

// A line far into a document is had without the bytes before the pieces
// the parse has read through: the count has gone on over each of them, and
// never looks back, not even at a carriage return that ends a piece before
// its line feed.
TEST(XmlLines, ALineFarOnNeedsNoBytesAlreadyRead) {
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    std::string document = "<root>\n";
    while (document.size() + 12 < PIECE) document += "<a x='1'/>\n";
    document.resize(PIECE - 1, ' ');
    document += "\r\n";
    while (document.size() < (std::size_t{5} << 19)) document += "<a x='1'/>\n";
    document += "<last/>\n</root>";
    const std::vector<std::uint32_t> lines = expat_lines(document);

    class LastLine final : public build_detail::XmlEvents {
    public:
        bool start(const char* name, const char**) override {
            if (std::string_view(name) == "last") last = line();
            return false;
        }
        void end(const Text&) override {}
        std::uint32_t last = 0;
    };
    LastLine events;
    build_detail::XmlRefusal refusal;
    std::string bytes = document;
    const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // What the parse has read through is blanked, as a let-go page would be
    // had it come back otherwise.
    ASSERT_TRUE(build_detail::read_xml(span, events, refusal, [&](std::size_t offset) {
        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset), ' ');
    }));
    EXPECT_EQ(events.last, lines[lines.size() - 3]);
}

}  // namespace
}  // namespace pellor
