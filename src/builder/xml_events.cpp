// The expat plumbing of the config reader.
#include "builder/xml_events.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include <expat.h>

#include "output/output.h"

namespace pellor::build_detail {

LineCounter::LineCounter(std::span<const std::uint8_t> document) : document_(document) {
    if (document.size() >= 2) {
        const std::uint8_t a = document[0];
        const std::uint8_t b = document[1];
        if ((a == 0xFE && b == 0xFF) || a == 0) {
            unit_ = 2;
            big_endian_ = true;
        } else if ((a == 0xFF && b == 0xFE) || b == 0) {
            unit_ = 2;
        }
    }
}

std::uint32_t LineCounter::line_at(std::uint64_t at) {
    const std::size_t to = place(at);
    Count before;
    if (to < counted_to_) {
        // Behind the furthest place counted: from the mark before it.
        const std::size_t mark = to / MARK_BYTES;
        before = counted(marks_[mark], mark * MARK_BYTES, to);
    } else {
        count_to(to);
        before = counted_;
    }
    const std::uint64_t line = 1 + before.breaks;
    return line > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(line);
}

void LineCounter::count_to(std::uint64_t at) {
    const std::size_t to = place(at);
    if (to <= counted_to_) return;
    while (marks_.size() * MARK_BYTES <= to) {
        const std::size_t mark = marks_.size() * MARK_BYTES;
        counted_ = counted(counted_, counted_to_, mark);
        counted_to_ = mark;
        marks_.push_back(counted_);
    }
    counted_ = counted(counted_, counted_to_, to);
    counted_to_ = to;
}

std::size_t LineCounter::place(std::uint64_t at) const {
    const auto to = static_cast<std::size_t>(std::min<std::uint64_t>(at, document_.size()));
    return to - to % unit_;
}

std::uint32_t LineCounter::unit(std::size_t at) const {
    if (unit_ == 1) return document_[at];
    return big_endian_ ? std::uint32_t{document_[at]} << 8 | document_[at + 1]
                       : std::uint32_t{document_[at + 1]} << 8 | document_[at];
}

// Every carriage return, and every line feed that does not follow one. Most
// documents have no carriage return: their line feeds are counted eight
// bytes at a time.
LineCounter::Count LineCounter::counted(Count count, std::size_t from, std::size_t to) const {
    constexpr std::uint32_t LF = '\n';
    constexpr std::uint32_t CR = '\r';
    if (from >= to) return count;
    if (unit_ == 1 && std::memchr(document_.data() + from, CR, to - from) == nullptr) {
        count.breaks += line_feeds(document_.data() + from, to - from);
        if (count.after_cr && document_[from] == LF) --count.breaks;
        count.after_cr = false;
        return count;
    }
    for (std::size_t at = from; at < to; at += unit_) {
        const std::uint32_t c = unit(at);
        count.breaks += c == CR || (c == LF && !count.after_cr);
        count.after_cr = c == CR;
    }
    return count;
}

// Each word's bytes that are line feeds marked by a 1 (a byte is 0 after the
// exclusive or exactly when it was a line feed), the marks added up
// bytewise, at most 255 words at a time.
std::uint64_t LineCounter::line_feeds(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::uint64_t LOW_SEVEN = 0x7F7F7F7F7F7F7F7Fu;
    constexpr std::uint64_t LINE_FEEDS = 0x0A0A0A0A0A0A0A0Au;
    constexpr std::uint64_t ALTERNATE_BYTES = 0x00FF00FF00FF00FFu;
    std::uint64_t count = 0;
    std::size_t at = 0;
    while (at + 8 <= size) {
        std::uint64_t marks = 0;
        for (int words = 0; words < 255 && at + 8 <= size; ++words, at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + at, 8);
            const std::uint64_t x = word ^ LINE_FEEDS;
            marks += ~(((x & LOW_SEVEN) + LOW_SEVEN) | x | LOW_SEVEN) >> 7;
        }
        const std::uint64_t pairs = (marks & ALTERNATE_BYTES) + ((marks >> 8) & ALTERNATE_BYTES);
        count += (pairs * 0x0001000100010001u) >> 48;
    }
    for (; at < size; ++at) count += bytes[at] == '\n';
    return count;
}

std::uint32_t XmlEvents::line_at(std::uint64_t at) const { return lines_->line_at(at); }

std::uint32_t line_of(std::span<const std::uint8_t> document, std::uint64_t at) {
    return LineCounter(document).line_at(at);
}

std::uint64_t XmlEvents::offset() const {
    const XML_Index at = XML_GetCurrentByteIndex(static_cast<XML_Parser>(parser_));
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    if (text.size() <= QUOTED_MAX_BYTES) {
        out += text;
    } else {
        // Cut before a UTF-8 continuation byte, so that no character is split.
        std::size_t cut = QUOTED_MAX_BYTES;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        out += text.substr(0, cut);
        out += "...";
    }
    out += '"';
    return out;
}

std::string at_line(std::string_view path, std::uint32_t line, std::string_view what) {
    std::string text(path);
    text += ':';
    append_uint(text, line);
    text += ": ";
    text += what;
    return text;
}

// One parse: expat's callbacks turned into the calls of XmlEvents. The text
// of the element that asked for it is gathered in runs (character data
// between two pieces of markup) and pieces (runs kept, and CDATA sections).
class XmlStream {
public:
    XmlStream(XmlEvents& events, XmlRefusal& refusal) : events_(events), refusal_(refusal) {}
    ~XmlStream() { events_.lines_ = nullptr; }
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    bool read(std::span<const std::uint8_t> document, const std::function<void(std::size_t)>& read_up_to) {
        const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                  &XML_ParserFree);
        if (!parser) throw std::bad_alloc();
        parser_ = parser.get();
        events_.parser_ = parser_;
        lines_.emplace(document);
        events_.lines_ = &*lines_;
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &XmlStream::on_start, &XmlStream::on_end);
        XML_SetCharacterDataHandler(parser_, &XmlStream::on_characters);
        XML_SetCdataSectionHandler(parser_, &XmlStream::on_cdata_start, &XmlStream::on_cdata_end);
        XML_SetCommentHandler(parser_, &XmlStream::on_comment);
        XML_SetProcessingInstructionHandler(parser_, &XmlStream::on_instruction);
        XML_SetStartDoctypeDeclHandler(parser_, &XmlStream::on_doctype);
        // expat copies what it is given into a buffer of its own, so the
        // document is given in pieces: the buffer holds one piece and the
        // token it ends in, not a second copy of the document. A piece that
        // ends in a token longer than half of it is followed by one twice
        // as large, so that a long token is parsed again only a few times
        // as it grows; any other by a small one, so that the buffer stays
        // small.
        constexpr std::size_t FIRST_PIECE = std::size_t{1} << 20;
        constexpr std::size_t LARGEST_PIECE = std::size_t{1} << 30;
        std::size_t piece = FIRST_PIECE;
        std::size_t at = 0;
        do {
            const std::size_t size = std::min(piece, document.size() - at);
            const bool last = at + size == document.size();
            const XML_Status status = XML_Parse(parser_, reinterpret_cast<const char*>(document.data() + at),
                                                static_cast<int>(size), last ? XML_TRUE : XML_FALSE);
            if (failure_) std::rethrow_exception(failure_);
            if (stopped_) return false;
            if (status != XML_STATUS_OK) {
                refusal_.line = static_cast<std::uint32_t>(XML_GetCurrentLineNumber(parser_));
                refusal_.what = std::string("not well-formed XML: ") + XML_ErrorString(XML_GetErrorCode(parser_));
                if (XML_GetErrorCode(parser_) == XML_ERROR_TAG_MISMATCH && !open_.empty()) {
                    refusal_.what += ": " + mismatched(document);
                }
                return false;
            }
            at += size;
            lines_->count_to(at);
            if (read_up_to) read_up_to(at);
            // expat's index is where the token it holds back starts.
            const XML_Index parsed = XML_GetCurrentByteIndex(parser_);
            const std::size_t held = parsed < 0 ? size : at - std::min(at, static_cast<std::size_t>(parsed));
            piece = held > piece / 2 ? std::min(piece * 2, LARGEST_PIECE) : FIRST_PIECE;
        } while (at < document.size());
        return true;
    }

private:
    static XmlStream& of(void* data) { return *static_cast<XmlStream*>(data); }

    // The end tag expat stopped at, and the element it should have closed:
    // "</b>" closes "<a>" of line 3. The end tag is read from the
    // document, where expat's byte index points at it (in a UTF-16
    // document it cannot be read so, and is not named).
    std::string mismatched(std::span<const std::uint8_t> document) const {
        const OpenElement& open = open_.back();
        const std::string_view name = std::string_view(names_).substr(open.name_at);
        std::string what;
        // expat's byte index points at the end tag's name, after "</".
        const XML_Index index = XML_GetCurrentByteIndex(parser_);
        const std::size_t at = index < 2 ? 0 : static_cast<std::size_t>(index);
        if (at >= 2 && at < document.size() && document[at - 2] == '<' && document[at - 1] == '/') {
            std::size_t end = at;
            while (end < document.size() && document[end] != '>' && !blank(static_cast<char>(document[end]))) ++end;
            std::string tag = "</";
            tag.append(reinterpret_cast<const char*>(document.data()) + at, end - at);
            tag += '>';
            what += quoted(tag) + " closes ";
        } else {
            what += "the end tag closes ";
        }
        std::string open_tag = "<";
        open_tag.append(name);
        open_tag += '>';
        what += quoted(open_tag) + " of line ";
        append_uint(what, events_.line_at(open.at));
        return what;
    }


    // Runs `step`; a refusal or a failure stops the parser, and no later
    // callback does anything.
    template <class Step>
    void guarded(Step step) {
        if (stopped_) return;
        try {
            step();
        } catch (XmlRefusal& refusal) {
            refusal_ = std::move(refusal);
            stop();
        } catch (...) {
            failure_ = std::current_exception();
            stop();
        }
    }

    void stop() {
        stopped_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }

    bool collecting() const { return collect_depth_ != 0 && depth_ == collect_depth_; }

    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Whether the characters are all white space: mostly a line break, or
    // the spaces that indent the next element, eight at a time.
    static bool all_blank(const char* characters, std::size_t size) {
        constexpr std::uint64_t EIGHT_SPACES = 0x2020202020202020u;
        std::size_t at = 0;
        for (; at + 8 <= size; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, characters + at, 8);
            if (word != EIGHT_SPACES) break;
        }
        return std::all_of(characters + at, characters + size, &XmlStream::blank);
    }

    enum class Markup : std::uint8_t { OTHER, START_TAG, END_TAG };

    // Ends the run of character data before a piece of markup: white space
    // alone is kept only before the element's end tag, as its first child.
    // A child element is no part of a text, and the white space that lays it
    // out (the line break before it) is left out with it.
    void end_run(Markup markup) {
        if (!collecting()) return;
        if (!run_started_) return;
        const bool all_blank = std::all_of(run_.begin(), run_.end(), &XmlStream::blank);
        if (!all_blank || (markup == Markup::END_TAG && !has_children_)) {
            std::size_t size = run_.size();
            if (markup == Markup::START_TAG) {
                while (size > 0 && blank(run_[size - 1])) --size;
            }
            text_.append(run_, 0, size);
            has_children_ = true;
        }
        run_.clear();
        run_started_ = false;
    }

    static void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
        XmlStream& self = of(data);
        self.guarded([&] {
            if (self.collecting()) {
                self.end_run(Markup::START_TAG);
                self.has_children_ = true;
            }
            ++self.depth_;
            self.open_.push_back({self.events_.offset(), self.names_.size()});
            self.names_ += name;
            if (self.events_.start(name, attributes)) {
                self.collect_depth_ = self.depth_;
                self.text_.clear();
                self.run_.clear();
                self.run_started_ = false;
                self.has_children_ = false;
            }
        });
    }

    static void XMLCALL on_end(void* data, const XML_Char*) {
        XmlStream& self = of(data);
        self.guarded([&] {
            XmlEvents::Text text;
            if (self.collecting()) {
                self.end_run(Markup::END_TAG);
                text.text = self.text_;
                text.has_children = self.has_children_;
                // expat gives the end of an empty-element tag no bytes.
                text.empty_tag = XML_GetCurrentByteCount(self.parser_) == 0;
                self.collect_depth_ = 0;
            }
            --self.depth_;
            self.names_.resize(self.open_.back().name_at);
            self.open_.pop_back();
            self.events_.end(text);
        });
    }

    static void XMLCALL on_characters(void* data, const XML_Char* characters, int size) {
        XmlStream& self = of(data);
        if (self.stopped_) return;
        if (!self.collecting()) {
            // Mostly the white space that lays the elements out.
            OpenElement& open = self.open_.back();
            if (open.stray_text || all_blank(characters, static_cast<std::size_t>(size))) return;
            open.stray_text = true;
            self.guarded([&] { self.events_.stray_text(); });
            return;
        }
        self.guarded([&] {
            self.run_.append(characters, static_cast<std::size_t>(size));
            self.run_started_ = true;
        });
    }

    static void XMLCALL on_cdata_start(void* data) {
        XmlStream& self = of(data);
        self.guarded([&] { self.end_run(Markup::OTHER); });
    }

    // A CDATA section is a piece of its own, kept even when empty.
    static void XMLCALL on_cdata_end(void* data) {
        XmlStream& self = of(data);
        self.guarded([&] {
            if (!self.collecting()) return;
            self.text_ += self.run_;
            self.has_children_ = true;
            self.run_.clear();
            self.run_started_ = false;
        });
    }

    static void XMLCALL on_comment(void* data, const XML_Char*) {
        XmlStream& self = of(data);
        self.guarded([&] { self.end_run(Markup::OTHER); });
    }

    static void XMLCALL on_instruction(void* data, const XML_Char*, const XML_Char*) {
        XmlStream& self = of(data);
        self.guarded([&] { self.end_run(Markup::OTHER); });
    }

    static void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        XmlStream& self = of(data);
        self.guarded([&] {
            throw XmlRefusal{static_cast<std::uint32_t>(XML_GetCurrentLineNumber(self.parser_)),
                             "a document type declaration is not allowed"};
        });
    }

    XmlEvents& events_;
    XmlRefusal& refusal_;
    XML_Parser parser_ = nullptr;
    std::optional<LineCounter> lines_;
    bool stopped_ = false;
    std::exception_ptr failure_;
    std::uint32_t depth_ = 0;
    // The open elements, innermost last: where they start, and their names
    // one after another in `names_`.
    struct OpenElement {
        std::uint64_t at;
        std::size_t name_at;
        bool stray_text = false;  // told of already
    };
    std::vector<OpenElement> open_;
    std::string names_;
    std::uint32_t collect_depth_ = 0;  // of the element whose text is gathered; 0 for none
    std::string text_;
    std::string run_;
    bool run_started_ = false;
    bool has_children_ = false;
};

bool read_xml(std::span<const std::uint8_t> document, XmlEvents& events, XmlRefusal& refusal,
              const std::function<void(std::size_t)>& read_up_to) {
    XmlStream stream(events, refusal);
    return stream.read(document, read_up_to);
}

}  // namespace pellor::build_detail
