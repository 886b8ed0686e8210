// Text output: buffered output sinks and the places they lead to, the one
// number formatter of every text output, and the XML stream writer with its
// value writers.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace pellor {

// ---------------------------------------------------------------------------
// Output sinks. Every output goes through an OutputSink, which buffers and
// hands whole blocks to its backend. close() reports success only when every
// byte reached its destination.

class OutputBackend {
public:
    virtual ~OutputBackend() = default;
    // Returns false when not every byte was accepted.
    virtual bool write(const char* data, std::size_t size) = 0;
    // Pushes everything to its destination; false when that failed.
    virtual bool flush() = 0;
    // Releases the destination; false when that failed.
    virtual bool finish() = 0;
    // The system's code for the first failure, or 0 when none is known.
    virtual int error_code() const { return 0; }
};

class OutputSink {
public:
    explicit OutputSink(std::unique_ptr<OutputBackend> backend);
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // Most writes are a few bytes; they are copied here, and only a full
    // buffer goes out of line.
    void write(std::string_view text) {
        if (text.empty()) return;  // its data() may be null
        if (text.size() <= BLOCK_SIZE - used_) {
            std::memcpy(buffer_.get() + used_, text.data(), text.size());
            used_ += text.size();
        } else {
            write_large(text);
        }
    }
    void put(char c) {
        if (used_ == BLOCK_SIZE) drain();
        buffer_[used_++] = c;
    }
    // Room for `size` bytes (at most 64 KiB) to be formatted in place, so that
    // a number needs no string of its own; `commit` then takes the bytes up
    // to `end`.
    char* reserve(std::size_t size) {
        if (size > BLOCK_SIZE - used_) drain();
        return buffer_.get() + used_;
    }
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
    // Hands the buffer to the backend and asks it to reach its destination.
    bool flush();
    // Flushes and releases the destination; idempotent.
    bool close();
    // True once any write, flush or close has failed.
    bool failed() const { return failed_; }
    // The system's code for the failure, or 0 when none is known.
    int error_code() const { return backend_->error_code(); }

private:
    static constexpr std::size_t BLOCK_SIZE = 1 << 16;
    void drain();
    void write_large(std::string_view text);

    std::unique_ptr<OutputBackend> backend_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    bool failed_ = false;
    bool closed_ = false;
};

enum class OutputMode {
    TEXT,    // line breaks are the platform's own (CR LF on Windows)
    BINARY,  // bytes exactly as written
};

// Creates outputs by name. The tool writes files; tests and fuzz targets keep
// the outputs in memory.
class OutputOpener {
public:
    virtual ~OutputOpener() = default;
    // Creates (or truncates) the output. Returns null, with `error_code` set,
    // when it cannot be created.
    virtual std::unique_ptr<OutputSink> create(const std::string& path, OutputMode mode,
                                               int& error_code) = 0;
};

class FileOutputOpener : public OutputOpener {
public:
    std::unique_ptr<OutputSink> create(const std::string& path, OutputMode mode,
                                       int& error_code) override;
};

// Keeps every output as a string, by name. A later create of the same name
// starts that output afresh, as truncating a file would.
class MemoryOutputOpener : public OutputOpener {
public:
    std::unique_ptr<OutputSink> create(const std::string& path, OutputMode mode,
                                       int& error_code) override;
    std::map<std::string, std::string> files;
};

// ---------------------------------------------------------------------------
// Numbers, formatted identically on every platform and in every locale.

// "%f": fixed notation with six decimals; "nan", "-nan", "inf", "-inf" for
// non-finite values. Floats are widened by the caller (no value changes).
void append_fixed6(std::string& out, double value);
// The same text written at `out`, which has room for FIXED6_MAX_CHARS bytes;
// returns the end of the text. The largest double has 309 integer digits.
inline constexpr std::size_t FIXED6_MAX_CHARS = 320;
char* write_fixed6(char* out, double value);
// "%u" and "%d".
void append_uint(std::string& out, std::uint32_t value);
void append_int(std::string& out, std::int32_t value);

std::string format_fixed6(double value);

// ---------------------------------------------------------------------------
// The XML stream writer. Calls (open an element, write an attribute, write
// text, close an element) become indented XML text at once; no document is
// built. Elements and attributes are named by id from two fixed tables.
//
// The dialect: the file begins with an empty line; a start tag is "<", the
// name and one space, each attribute adds `name="value" `; ">" completes the
// tag only when content follows, so an element with nothing in it ends in
// " />"; text stands between its tags on one line; an end tag gets a line of
// its own (indented like its start tag) only after child elements; nothing
// follows the root's end tag. Text and attribute values are escaped ("&",
// "<", ">", and in attributes also '"'); every other byte is written as it is.

enum XmlElementId : std::uint32_t {
    XML_ELEMENT_PELLOR_STAGE = 0,
    XML_ELEMENT_MODEL_IMPORT = 1,
    XML_ELEMENT_START = 2,
    XML_ELEMENT_END = 3,
    XML_ELEMENT_NAME = 4,
    XML_ELEMENT_POSITION = 5,
    XML_ELEMENT_ROTATION = 6,
    XML_ELEMENT_SCALE = 7,
    XML_ELEMENT_BACKGROUND_MODEL = 8,
    XML_ELEMENT_FOG = 9,
    XML_ELEMENT_RED = 10,
    XML_ELEMENT_GREEN = 11,
    XML_ELEMENT_BLUE = 12,
    XML_ELEMENT_FALLOUT_PLANE = 13,
    XML_ELEMENT_ITEM_GROUP = 14,
    XML_ELEMENT_ROTATION_CENTER = 15,
    XML_ELEMENT_INITIAL_ROTATION = 16,
    XML_ELEMENT_ANIM_SEESAW_TYPE = 17,
    XML_ELEMENT_SEESAW_SENSITIVITY = 18,
    XML_ELEMENT_SEESAW_RESET_STIFFNESS = 19,
    XML_ELEMENT_SEESAW_ROTATION_BOUNDSS = 20,  // "seesawRotationBoundss", as stored configs spell it
    XML_ELEMENT_CONVEYOR_SPEED = 21,
    XML_ELEMENT_COLLISION_GRID = 22,
    XML_ELEMENT_STEP = 23,
    XML_ELEMENT_COUNT = 24,
    XML_ELEMENT_COLLISION = 25,
    XML_ELEMENT_OBJECT = 26,
    XML_ELEMENT_GOAL = 27,
    XML_ELEMENT_TYPE = 28,
    XML_ELEMENT_BUMPER = 29,
    XML_ELEMENT_JAMABAR = 30,
    XML_ELEMENT_BANANA = 31,
    XML_ELEMENT_CONE = 32,
    XML_ELEMENT_SPHERE = 33,
    XML_ELEMENT_CYLINDER = 34,
    XML_ELEMENT_FALLOUT_VOLUME = 35,
    XML_ELEMENT_LEVEL_MODEL = 36,
    XML_ELEMENT_REFLECTIVE_MODEL = 37,
    XML_ELEMENT_WORMHOLE = 38,
    XML_ELEMENT_SWITCH = 39,
    XML_ELEMENT_DESTINATION_NAME = 40,
    XML_ELEMENT_ANIM_LOOP_TIME = 41,
    XML_ELEMENT_ANIM_KEYFRAMES = 42,
    XML_ELEMENT_POS_X = 43,
    XML_ELEMENT_POS_Y = 44,
    XML_ELEMENT_POS_Z = 45,
    XML_ELEMENT_ROT_X = 46,
    XML_ELEMENT_ROT_Y = 47,
    XML_ELEMENT_ROT_Z = 48,
    XML_ELEMENT_KEYFRAME = 49,
    XML_ELEMENT_ANIM_GROUP_ID = 50,
    XML_ELEMENT_ANIM_INITIAL_STATE = 51,
    XML_ELEMENT_INVALID = 52,  // this and every id above it is written "Invalid"
};

enum XmlAttributeId : std::uint32_t {
    XML_ATTRIBUTE_VERSION = 0,
    XML_ATTRIBUTE_TYPE = 1,
    XML_ATTRIBUTE_X = 2,
    XML_ATTRIBUTE_Y = 3,
    XML_ATTRIBUTE_Z = 4,
    XML_ATTRIBUTE_TIME = 5,
    XML_ATTRIBUTE_VALUE = 6,
    XML_ATTRIBUTE_EASING = 7,
    XML_ATTRIBUTE_INVALID = 8,  // this and every id above it is written "Invalid="
};

// The name of an element, or "Invalid".
std::string_view xml_element_name(XmlElementId id);
// The text of an attribute with its "=", or "Invalid=".
std::string_view xml_attribute_text(XmlAttributeId id);

enum XmlWriterState : std::int32_t {
    XML_WRITER_READY = 1,         // a child element, text or an end tag may follow
    XML_WRITER_IN_START_TAG = 2,  // a start tag lacks its ">": attributes may follow
    XML_WRITER_FAILED = 3,        // there is no output; nothing is ever written
    XML_WRITER_CLOSED = 4,        // the output is closed; nothing more is written
};

// What an operation did. No caller needs it; tests do.
enum XmlResult : int {
    XML_REFUSED = 0,       // the writer's state (or the nesting limit) did not allow it
    XML_NOTHING_OPEN = 1,  // a close with no element open
    XML_WRITTEN = 2,
};

inline constexpr int XML_WRITER_MAX_DEPTH = 20;

struct XmlWriter {
    std::unique_ptr<OutputSink> file;  // null when the output could not be created
    XmlWriterState state = XML_WRITER_FAILED;
    // Open elements whose start tag is complete; also the indentation in
    // steps of four spaces, and while a start tag is open, its slot below.
    std::int32_t depth = 0;
    // 1 when an element was closed since the last attribute or text (or
    // nothing was written yet): an end tag then begins a new line.
    std::int32_t close_on_new_line = 1;
    std::array<XmlElementId, XML_WRITER_MAX_DEPTH> open_elements{};
    // Number texts are formatted here; it keeps its capacity between tokens.
    std::string scratch;
};

// A writer over `file`; a null `file` gives a writer in XML_WRITER_FAILED,
// which accepts every call and writes nothing.
XmlWriter xml_writer_open(std::unique_ptr<OutputSink> file);
// Closes the output (no elements are closed) and leaves the writer
// XML_WRITER_CLOSED. Returns false when the writer had an output and not
// every byte reached it, with the system's code for the failure in
// `error_code` when one is given (0 when none is known).
bool xml_writer_close(XmlWriter& writer, int* error_code = nullptr);

XmlResult xml_new_line(XmlWriter& writer);
XmlResult xml_write_element_name(XmlWriter& writer, XmlElementId id);
XmlResult xml_write_attribute_name(XmlWriter& writer, XmlAttributeId id);
// Refused (nothing written) when 20 elements are already open.
XmlResult xml_open_element(XmlWriter& writer, XmlElementId id);
// Only while a start tag is open; the value is escaped.
XmlResult xml_write_attribute(XmlWriter& writer, XmlAttributeId id, std::string_view value);
// Completes an open start tag; true when content may now be written.
bool xml_begin_content(XmlWriter& writer);
// Completes an open start tag and writes the text, escaped (an empty text
// still completes the tag).
XmlResult xml_write_text(XmlWriter& writer, std::string_view text);
XmlResult xml_close_element(XmlWriter& writer);

// ---------------------------------------------------------------------------
// Value writers: one value becomes one whole element, or one attribute of the
// element whose start tag is open. Numbers are "%f", "%u" and "%d" texts.

void xml_write_float_element(XmlWriter& writer, XmlElementId id, float value);
void xml_write_uint_element(XmlWriter& writer, XmlElementId id, std::uint32_t value);
void xml_write_int_element(XmlWriter& writer, XmlElementId id, std::int32_t value);
void xml_write_string_element(XmlWriter& writer, XmlElementId id, std::string_view text);
void xml_write_float_attribute(XmlWriter& writer, XmlAttributeId id, double value);
// `<id x="..." y="..." z="..."  />`.
void xml_write_vec3_element(XmlWriter& writer, XmlElementId id, float x, float y, float z);
// "initialRotation" with the raw angle words as numbers, not degrees.
void xml_write_initial_rotation(XmlWriter& writer, std::uint16_t x, std::uint16_t y, std::uint16_t z);

// The code writers always write their element; an unlisted code leaves it
// empty. The easing writer writes its attribute only for a listed code.
//   anim state (16-bit):  0 PLAY, 1 PAUSE, 2 PLAY_BACKWARDS, 3 FAST_FORWARD
//   seesaw type (16-bit): 0 LOOPING_ANIMATION, 1 PLAY_ONCE_ANIMATION, 2 SEESAW
//   easing (32-bit):      0 CONSTANT, 1 LINEAR, 2 EASED
//   goal type (16-bit):   0x0001 blue, 0x0101 green, 0x0201 red
//   fog type (8-bit):     0 GX_FOG_NONE, 2 GX_FOG_LIN, 4 GX_FOG_EXP,
//                         5 GX_FOG_EXP2, 6 GX_FOG_REVEXP, 7 GX_FOG_REVEXP2
void xml_write_anim_state_element(XmlWriter& writer, XmlElementId id, std::uint16_t code);
void xml_write_seesaw_type_element(XmlWriter& writer, std::uint16_t code);
void xml_write_goal_type_element(XmlWriter& writer, std::uint16_t code);
void xml_write_fog_type_element(XmlWriter& writer, std::uint8_t code);
void xml_write_easing_attribute(XmlWriter& writer, std::uint32_t code);

}  // namespace pellor
