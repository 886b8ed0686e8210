// The line of every start and end of an element, as the config reader gives
// it and as expat itself counts it: the tests and the config fuzz target hold
// the one to the other.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <expat.h>

#include "builder/xml_events.h"

namespace pellor::test {

// As the reader gives them, up to where it stops; whether it read the
// document through.
inline bool reader_lines(std::span<const std::uint8_t> document, std::vector<std::uint32_t>& lines) {
    class Lines final : public build_detail::XmlEvents {
    public:
        explicit Lines(std::vector<std::uint32_t>& lines) : lines_(lines) {}
        bool start(const char*, const char**) override {
            lines_.push_back(line());
            return false;
        }
        void end(const Text&) override { lines_.push_back(line()); }

    private:
        std::vector<std::uint32_t>& lines_;
    };
    Lines events(lines);
    build_detail::XmlRefusal refusal;
    return build_detail::read_xml(document, events, refusal);
}

// As expat counts them, the document given whole, up to where it stops;
// whether it read the document through.
inline bool expat_lines(std::span<const std::uint8_t> document, std::vector<std::uint32_t>& lines) {
    struct Judge {
        XML_Parser parser;
        std::vector<std::uint32_t>& lines;
        void note() { lines.push_back(static_cast<std::uint32_t>(XML_GetCurrentLineNumber(parser))); }
    };
    Judge judge{XML_ParserCreate(nullptr), lines};
    if (judge.parser == nullptr) return false;
    XML_SetUserData(judge.parser, &judge);
    XML_SetElementHandler(
        judge.parser, [](void* data, const XML_Char*, const XML_Char**) { static_cast<Judge*>(data)->note(); },
        [](void* data, const XML_Char*) { static_cast<Judge*>(data)->note(); });
    const bool read = XML_Parse(judge.parser, reinterpret_cast<const char*>(document.data()),
                                static_cast<int>(document.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(judge.parser);
    return read;
}

}  // namespace pellor::test
