// Collision triangles from an OBJ file. The OBJ reader (tinyobjloader's
// callback interface) parses the statements and hands over vertices, faces
// and object names in file order, but no line numbers. It reads the text one
// line at a time and calls back once it has read a statement's line, so the
// line of each statement is found from how far the reader has read, and
// every message names its line.
#include <tiny_obj_loader.h>

#include <cmath>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string>

#include "collision/collision.h"

namespace pellor {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A coordinate written as "nan" or "inf" (any case, with a sign or not),
// which the reader does not take for a number and reads as 0.
bool spelled_non_finite(const char* word, const char* end) {
    if (word != end && (*word == '+' || *word == '-')) ++word;
    if (end - word < 3) return false;
    const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
    const char start[3] = {lower(word[0]), lower(word[1]), lower(word[2])};
    return std::memcmp(start, "nan", 3) == 0 || std::memcmp(start, "inf", 3) == 0;
}

// An input stream over the bytes in memory, without a copy, that knows the
// line the reader has just read: the line that holds the last byte taken.
class LineTrackingBuffer : public std::streambuf {
public:
    explicit LineTrackingBuffer(std::span<const std::uint8_t> bytes) {
        // The reader only reads; nothing is ever written through the area.
        char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
        setg(begin, begin, begin + bytes.size());
        counted_ = begin;
        line_start_ = begin;
    }

    // The number of the line just read (from 1). Lines end at "\n", "\r\n"
    // or "\r", as the reader splits them.
    std::uint64_t line() {
        const char* last = gptr() - 1;
        for (; counted_ < last; ++counted_) {
            if (*counted_ == '\n' || (*counted_ == '\r' && counted_[1] != '\n')) {
                ++line_;
                line_start_ = counted_ + 1;
            }
        }
        return line_;
    }

    // The text of the line just read, without its line break, up to a zero
    // byte in it (where the reader stops looking).
    std::string_view line_text() {
        line();
        const char* end = line_start_;
        while (end != gptr() && *end != '\n' && *end != '\r' && *end != '\0') ++end;
        return {line_start_, static_cast<std::size_t>(end - line_start_)};
    }

private:
    const char* counted_ = nullptr;  // line breaks before it are counted
    const char* line_start_ = nullptr;
    std::uint64_t line_ = 1;
};

// A vertex line ("v x y z ...") with a coordinate spelled as not finite.
bool vertex_spelled_non_finite(std::string_view line) {
    const char* word = line.data();
    const char* const end = line.data() + line.size();
    while (word != end && is_blank(*word)) ++word;
    word += 1;  // the "v"
    bool spelled = false;
    for (int axis = 0; axis < 3; ++axis) {
        while (word != end && is_blank(*word)) ++word;
        const char* word_end = word;
        while (word_end != end && !is_blank(*word_end)) ++word_end;
        spelled = spelled || spelled_non_finite(word, word_end);
        word = word_end;
    }
    return spelled;
}

// What the reader hands over, in file order, with the lines.
struct Parsed {
    explicit Parsed(LineTrackingBuffer& buffer) : text(buffer) {}
    LineTrackingBuffer& text;

    std::vector<Vertex> vertices;
    std::uint64_t first_bad_vertex_line = 0;  // 0 while every coordinate is finite
    struct Face {
        std::size_t first;            // in `corners`
        std::size_t count;
        std::size_t vertices_before;  // for relative indices
        std::uint64_t line;
    };
    std::vector<Face> faces;
    std::vector<int> corners;  // the vertex index of each corner, as written
    struct Object {
        std::string name;
        std::size_t first_face;  // the faces before it
        std::uint64_t line;
    };
    std::vector<Object> objects;
};

void on_vertex(void* user, tinyobj::real_t x, tinyobj::real_t y, tinyobj::real_t z, tinyobj::real_t) {
    Parsed& parsed = *static_cast<Parsed*>(user);
    parsed.vertices.push_back({x, y, z});
    if (parsed.first_bad_vertex_line == 0 &&
        (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) ||
         vertex_spelled_non_finite(parsed.text.line_text()))) {
        parsed.first_bad_vertex_line = parsed.text.line();
    }
}

void on_face(void* user, tinyobj::index_t* indices, int count) {
    Parsed& parsed = *static_cast<Parsed*>(user);
    parsed.faces.push_back(
        {parsed.corners.size(), static_cast<std::size_t>(count), parsed.vertices.size(), parsed.text.line()});
    for (int i = 0; i < count; ++i) parsed.corners.push_back(indices[i].vertex_index);
}

void on_object(void* user, const char* name) {
    Parsed& parsed = *static_cast<Parsed*>(user);
    // The reader hands over the rest of the line; blanks around the name are
    // not part of it.
    std::string_view text(name);
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    parsed.objects.push_back({std::string(text), parsed.faces.size(), parsed.text.line()});
}

// The item group an object name stands for: "Item_Group_" and decimal
// digits, then the end or "." and anything. Gives the digits as written, and
// their value (which stays past any count of item groups a file can hold when
// there are many); false for any other name.
bool item_group_of(std::string_view name, std::string_view& digits, std::uint64_t& group) {
    constexpr std::string_view PREFIX = "Item_Group_";
    if (!name.starts_with(PREFIX)) return false;
    name.remove_prefix(PREFIX.size());
    std::size_t count = 0;
    group = 0;
    for (; count < name.size() && name[count] >= '0' && name[count] <= '9'; ++count) {
        if (group < (std::uint64_t{1} << 40)) group = group * 10 + static_cast<std::uint64_t>(name[count] - '0');
    }
    digits = name.substr(0, count);
    return count != 0 && (count == name.size() || name[count] == '.');
}

bool zero_area(const Vertex& a, const Vertex& b, const Vertex& c) {
    const double u[3] = {double{b[0]} - a[0], double{b[1]} - a[1], double{b[2]} - a[2]};
    const double v[3] = {double{c[0]} - a[0], double{c[1]} - a[1], double{c[2]} - a[2]};
    return u[1] * v[2] - u[2] * v[1] == 0 && u[2] * v[0] - u[0] * v[2] == 0 && u[0] * v[1] - u[1] * v[0] == 0;
}

class ObjReading {
public:
    ObjReading(std::string_view obj_path, std::size_t item_groups, std::vector<std::vector<MeshTriangle>>& groups,
               Diagnostics& diag)
        : path_(obj_path), item_groups_(item_groups), groups_(groups), diag_(diag) {}

    // Walks the objects and faces in file order; false after an error.
    bool walk(const Parsed& parsed) {
        // The first vertex that is not finite ends the reading at its line;
        // what comes before it is read as usual.
        const std::uint64_t bad_vertex_line = parsed.first_bad_vertex_line;
        auto bad_vertex_before = [&](std::uint64_t line) {
            if (bad_vertex_line == 0 || bad_vertex_line > line) return false;
            error(bad_vertex_line, "a vertex coordinate that is not finite");
            return true;
        };

        std::size_t object = 0;
        for (std::size_t f = 0; f <= parsed.faces.size(); ++f) {
            for (; object < parsed.objects.size() && parsed.objects[object].first_face == f; ++object) {
                if (bad_vertex_before(parsed.objects[object].line)) return false;
                start_object(parsed.objects[object].name, parsed.objects[object].line);
            }
            if (f == parsed.faces.size()) break;
            if (bad_vertex_before(parsed.faces[f].line)) return false;
            if (!read_face(parsed, parsed.faces[f])) return false;
        }
        return !bad_vertex_before(UINT64_MAX);
    }

private:
    void start_object(const std::string& name, std::uint64_t line) {
        in_object_ = true;
        target_ = nullptr;
        std::uint64_t group = 0;
        std::string_view digits;
        if (!item_group_of(name, digits, group)) {
            warning(line, "object \"" + name + "\" is not an item group (Item_Group_N); left out");
        } else if (group >= item_groups_) {
            warning(line, "object \"" + name + "\" names item group " + std::string(digits) +
                              ", which the config does not have; left out");
        } else {
            target_ = &groups_[static_cast<std::size_t>(group)];
            target_group_ = group;
        }
    }

    bool read_face(const Parsed& parsed, const Parsed::Face& face) {
        const std::uint64_t line = face.line;
        corners_.clear();
        for (std::size_t k = 0; k < face.count; ++k) {
            const int written = parsed.corners[face.first + k];
            std::int64_t index = 0;
            if (written == 0) {
                error(line, "vertex index 0 (vertices are numbered from 1)");
                return false;
            }
            if (written > 0) {
                index = std::int64_t{written} - 1;
                if (static_cast<std::uint64_t>(index) >= parsed.vertices.size()) {
                    error(line, "vertex index " + std::to_string(written) + " past the " +
                                    std::to_string(parsed.vertices.size()) + " vertices of the file");
                    return false;
                }
            } else {
                // Relative: -1 is the last vertex read before the face.
                index = static_cast<std::int64_t>(face.vertices_before) + written;
                if (index < 0) {
                    error(line, "vertex index " + std::to_string(written) + " before the first vertex (" +
                                    std::to_string(face.vertices_before) + " read before the face)");
                    return false;
                }
            }
            corners_.push_back(static_cast<std::size_t>(index));
        }
        if (!in_object_) {
            if (!warned_outside_) warning(line, "faces outside any object; left out");
            warned_outside_ = true;
            return true;
        }
        if (target_ == nullptr) return true;
        if (face.count < 3) {
            warning(line, "a face of " + std::to_string(face.count) + " vertices; left out");
            return true;
        }
        // A fan from the first corner, which keeps the face's winding.
        const Vertex& a = parsed.vertices[corners_[0]];
        for (std::size_t k = 1; k + 1 < corners_.size(); ++k) {
            const Vertex& b = parsed.vertices[corners_[k]];
            const Vertex& c = parsed.vertices[corners_[k + 1]];
            if (zero_area(a, b, c)) {
                warning(line, "a triangle of zero area; left out");
                continue;
            }
            if (target_->size() == layout::TRIANGLE_LIST_END) {
                error(line, "item group " + std::to_string(target_group_) + " has more than 65535 triangles");
                return false;
            }
            target_->push_back({{a, b, c}});
        }
        return true;
    }

    std::string at_line(std::uint64_t line, std::string_view text) const {
        std::string message(path_);
        message += ':';
        message += std::to_string(line);
        message += ": ";
        message += text;
        return message;
    }
    void warning(std::uint64_t line, std::string_view text) { diag_.warning(at_line(line, text)); }
    void error(std::uint64_t line, std::string_view text) { diag_.error(at_line(line, text)); }

    std::string_view path_;
    std::size_t item_groups_;
    std::vector<std::vector<MeshTriangle>>& groups_;
    Diagnostics& diag_;
    bool in_object_ = false;
    bool warned_outside_ = false;
    std::vector<MeshTriangle>* target_ = nullptr;  // null while faces are left out
    std::uint64_t target_group_ = 0;
    std::vector<std::size_t> corners_;
};

}  // namespace

bool read_collision_obj(std::span<const std::uint8_t> text, std::string_view obj_path, std::size_t item_groups,
                        std::vector<std::vector<MeshTriangle>>& groups, Diagnostics& diag) {
    groups.assign(item_groups, {});
    LineTrackingBuffer buffer(text);
    Parsed parsed(buffer);
    tinyobj::callback_t callbacks;
    callbacks.vertex_cb = on_vertex;
    callbacks.index_cb = on_face;
    callbacks.object_cb = on_object;
    std::istream stream(&buffer);
    // Without a material reader, the reader's only warnings are about
    // materials, which collision has none of.
    std::string reader_warnings;
    std::string reader_errors;
    tinyobj::LoadObjWithCallback(stream, callbacks, &parsed, nullptr, &reader_warnings, &reader_errors);

    ObjReading reading(obj_path, item_groups, groups, diag);
    if (!reading.walk(parsed)) {
        groups.clear();
        return false;
    }
    return true;
}

}  // namespace pellor
