// The lines the config reader gives its events, which it counts from the
// byte an event starts at only when a message needs one, held to the lines
// expat itself counts for the same events.
#include <gtest/gtest.h>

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
std::string random_document(std::mt19937& random, std::size_t elements) {
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const char* const breaks[] = {"\n", "\r", "\r\n", "\n\r", "\r\r\n", " "};
    const auto gap = [&] {
        std::string text;
        for (std::size_t i = pick(4); i > 0; --i) text += breaks[pick(std::size(breaks))];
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
        const std::string document = random_document(random, 1 + random() % 40);
        ASSERT_EQ(reader_lines(document), expat_lines(document)) << document;
        const bool big_endian = round % 2 == 0;
        const std::string wide = utf16(document, big_endian, round % 4 < 2);
        ASSERT_EQ(reader_lines(wide), expat_lines(wide)) << document;
    }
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

}  // namespace
}  // namespace pellor
