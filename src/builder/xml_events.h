// The config's XML read as a stream of elements, through expat: no tree is
// built, so what a reader keeps is what it takes from the events. A
// document type declaration is refused where it starts, so no entity is
// ever declared, expanded or fetched; the encoding is the document's own
// (UTF-8, or UTF-16 with its byte-order mark).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace pellor::build_detail {

// Why the reading stopped, at a line of the document.
struct XmlRefusal {
    std::uint32_t line = 0;
    std::string what;
};

// A value that is not of its type: the reading goes on, so that every such
// value of a config is reported, and the config is refused at its end. `at`
// is the byte of the document its element starts at (see XmlEvents::at()).
struct ValueRefusal {
    std::uint64_t at = 0;
    std::string what;
};

class LineCounter;

// What a reader does with the elements, in document order.
class XmlEvents {
public:
    // The element's text, when start() asked for it: its character data and
    // CDATA sections together (a run of white space between markup is left
    // out unless it ends at the element's end tag before any other child),
    // and whether the element had children (elements or kept text) and was
    // written as an empty-element tag ("<a/>").
    struct Text {
        std::string_view text;
        bool has_children = false;
        bool empty_tag = false;
    };

    // `attributes` are name, value pairs, ending with a null. Returns
    // whether the element's text is wanted at its end.
    virtual bool start(const char* name, const char** attributes) = 0;
    virtual void end(const Text& text) = 0;
    // Text other than white space directly inside the innermost open
    // element, whose text start() did not ask for: once for each element,
    // where that text starts.
    virtual void stray_text() {}

    // Where the current event starts: its line, and its byte in the document.
    // A reader keeps the byte, and counts the line from it only for a
    // message (line_at): expat's own line count would go over every byte
    // of the document a second time.
    std::uint32_t line() const { return line_at(offset()); }
    std::uint64_t offset() const;
    std::uint32_t line_at(std::uint64_t at) const;

protected:
    ~XmlEvents() = default;

private:
    friend class XmlStream;
    void* parser_ = nullptr;
    LineCounter* lines_ = nullptr;
};

// Parses `document`, handing its elements to `events`; an XmlRefusal thrown
// by an event stops the reading. False with `refusal` set when the document
// is not well-formed XML ("not well-formed XML: <expat's reason>"), has a
// document type declaration, or was refused by an event. `read_up_to`, when
// given, is told after each piece the offset before which the parse will
// not look at the document again (but for the wording of an error).
bool read_xml(std::span<const std::uint8_t> document, XmlEvents& events, XmlRefusal& refusal,
              const std::function<void(std::size_t)>& read_up_to = {});

// The line of the byte `at` of `document`, as the reader counts it for its
// events.
std::uint32_t line_of(std::span<const std::uint8_t> document, std::uint64_t at);

// The text between double quotes, for messages: its first 40 bytes and
// "..." when it is longer, so that a huge value is not echoed whole.
inline constexpr std::size_t QUOTED_MAX_BYTES = 40;
std::string quoted(std::string_view text);

// "<path>:<line>: <what>", the form of every message about a config's line.
std::string at_line(std::string_view path, std::uint32_t line, std::string_view what);

}  // namespace pellor::build_detail
