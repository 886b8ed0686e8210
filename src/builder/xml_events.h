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
#include <vector>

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

// The lines of a document, counted as expat counts them: a line feed, a
// carriage return, or the two together end a line. A UTF-16 document (by
// its byte-order mark, or a zero byte in its first two, as expat tells) is
// counted in units of two bytes. The count goes on from the furthest place
// counted, and never looks behind it: the parse has it go on over each piece
// it has read (count_to) before the pages behind are let go, so that a
// message near the end of a large config does not read the config again.
// The count at every MARK_BYTES bytes is kept on the way, so that an earlier
// place is counted from at most MARK_BYTES before it.
class LineCounter {
public:
    explicit LineCounter(std::span<const std::uint8_t> document);
    // The line of the byte `at` (1 for the first).
    std::uint32_t line_at(std::uint64_t at);
    void count_to(std::uint64_t at);

private:
    static constexpr std::size_t MARK_BYTES = 4096;
    // The line ends before a place, and whether the unit just before it is a
    // carriage return (a line feed there ends no line of its own).
    struct Count {
        std::uint64_t breaks = 0;
        bool after_cr = false;
    };

    // The start of the unit `at` lies in, within the document.
    std::size_t place(std::uint64_t at) const;
    std::uint32_t unit(std::size_t at) const;
    // `count`, of the place `from`, gone on over [from, to).
    Count counted(Count count, std::size_t from, std::size_t to) const;
    // The line feeds of `size` bytes.
    static std::uint64_t line_feeds(const std::uint8_t* bytes, std::size_t size);

    std::span<const std::uint8_t> document_;
    std::size_t unit_ = 1;
    bool big_endian_ = false;
    std::vector<Count> marks_{Count{}};  // the count at each mark
    std::size_t counted_to_ = 0;         // the furthest place counted to
    Count counted_;                      // the count there
};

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
    // A reader keeps the byte, and has the line (line_at) only for a
    // message: asking expat for the line of every event costs a call each.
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
// not look at the document again (but for the wording of an error, and the
// line of an element that started before it, from at most 4 KiB before).
bool read_xml(std::span<const std::uint8_t> document, XmlEvents& events, XmlRefusal& refusal,
              const std::function<void(std::size_t)>& read_up_to = {});

// The line of the byte `at` of `document`, as the reader counts it for its
// events (a LineCounter for one look).
std::uint32_t line_of(std::span<const std::uint8_t> document, std::uint64_t at);

// The text between double quotes, for messages: its first 40 bytes and
// "..." when it is longer, so that a huge value is not echoed whole.
inline constexpr std::size_t QUOTED_MAX_BYTES = 40;
std::string quoted(std::string_view text);

// "<path>:<line>: <what>", the form of every message about a config's line.
std::string at_line(std::string_view path, std::uint32_t line, std::string_view what);

}  // namespace pellor::build_detail
