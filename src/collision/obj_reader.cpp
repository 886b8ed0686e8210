// Collision triangles from an OBJ file. The statements that collision needs
// are few ("v", "f", "o", "g"; everything else is passed over), but their
// numbers must be read strictly: a coordinate is one whole token that is a
// decimal number in the C locale, and a vertex index an integer that never
// wraps. A general OBJ reader reads "1,5" as 1 and "abc" as 0 and wraps large
// indices, and checking every token after it would mean splitting each line
// a second time; so the lines are split here, once, and every number is
// read by std::from_chars, which is the same on every platform and locale.
//
// The reading has two passes: the statements are read first (a face may name
// a vertex that comes after it), then the faces are walked in file order and
// given to their item groups. The first fault in the file is the one
// reported, whichever pass finds it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "collision/collision.h"

namespace pellor {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The words of one line, split at blanks.
class Words {
public:
    explicit Words(std::string_view line) : rest_(line) {}

    // The next word; empty at the end of the line.
    std::string_view next() {
        skip_blanks();
        std::size_t end = 0;
        while (end < rest_.size() && !is_blank(rest_[end])) ++end;
        const std::string_view word = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return word;
    }

    // The rest of the line without the blanks around it.
    std::string_view rest() {
        skip_blanks();
        std::string_view rest = rest_;
        while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
        return rest;
    }

private:
    void skip_blanks() {
        while (!rest_.empty() && is_blank(rest_.front())) rest_.remove_prefix(1);
    }
    std::string_view rest_;
};

// A word for a message: in quotes, cut to 40 bytes.
std::string quoted(std::string_view word) {
    constexpr std::size_t MAX_BYTES = 40;
    std::string text = "\"";
    text += word.substr(0, MAX_BYTES);
    if (word.size() > MAX_BYTES) text += "...";
    text += '"';
    return text;
}

// C's strtod and strtol take a plus sign, std::from_chars does not.
std::string_view without_plus(std::string_view word) {
    if (word.size() > 1 && word[0] == '+' && word[1] != '-' && word[1] != '+') word.remove_prefix(1);
    return word;
}

enum class Number { READ, NOT_A_NUMBER, OUT_OF_RANGE };

// A coordinate: a decimal number (or "nan", "inf", "infinity" in any case),
// the whole word, rounded once to single precision.
Number read_coordinate(std::string_view word, float& value) {
    const std::string_view digits = without_plus(word);
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, std::chars_format::general);
    if (stop != end || (error != std::errc() && error != std::errc::result_out_of_range)) return Number::NOT_A_NUMBER;
    return error == std::errc() ? Number::READ : Number::OUT_OF_RANGE;
}

// An index: a sign or none, then decimal digits, the whole word. One past
// 64 bits is held at the nearest end, which lies past any file's vertices.
bool read_index(std::string_view word, std::int64_t& value) {
    const std::string_view digits = without_plus(word);
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (stop != end) return false;
    if (error == std::errc::result_out_of_range) value = digits[0] == '-' ? INT64_MIN : INT64_MAX;
    return error == std::errc() || error == std::errc::result_out_of_range;
}

// The item group a name stands for: "Item_Group_" and decimal digits, then
// the end or anything that is not a digit ("Item_Group_1.001", an editor's
// copy; "Item_Group_0_Mesh", an object and its mesh). Gives the digits as
// written and their value, which stays past any count of item groups a file
// can hold when there are many.
struct ItemGroupName {
    bool is_item_group = false;
    std::string_view digits;
    std::uint64_t group = 0;
};

ItemGroupName item_group_of(std::string_view name) {
    constexpr std::string_view PREFIX = "Item_Group_";
    ItemGroupName found;
    if (!name.starts_with(PREFIX)) return found;
    name.remove_prefix(PREFIX.size());
    std::size_t count = 0;
    for (; count < name.size() && name[count] >= '0' && name[count] <= '9'; ++count) {
        if (found.group < (std::uint64_t{1} << 40)) {
            found.group = found.group * 10 + static_cast<std::uint64_t>(name[count] - '0');
        }
    }
    found.digits = name.substr(0, count);
    found.is_item_group = count != 0;
    return found;
}

// What the first pass reads, in file order, with the lines.
struct Parsed {
    std::vector<Vertex> vertices;
    std::vector<std::uint64_t> vertex_lines;
    struct Corner {
        std::int64_t index;      // as written: from 1, or relative when negative
        std::string_view text;   // for messages
    };
    std::vector<Corner> corners;
    struct Face {
        std::size_t first;            // in `corners`
        std::size_t count;
        std::size_t vertices_before;  // for relative indices
        std::uint64_t line;
    };
    std::vector<Face> faces;
    // An "o" line, or a "g" line (whose item group, when one of its names is
    // one, is that of the first such name).
    struct Name {
        bool object;
        std::string text;  // the object's name, or the group's names
        ItemGroupName item_group;
        std::size_t first_face;  // the faces before it
        std::uint64_t line;
    };
    std::vector<Name> names;
    // The first fault that this pass finds; line 0 for none.
    std::uint64_t fault_line = 0;
    std::string fault;

    void read_line(std::string_view line, std::uint64_t number);

private:
    void fail(std::uint64_t line, std::string text) {
        if (fault_line != 0) return;
        fault_line = line;
        fault = std::move(text);
    }
};

void Parsed::read_line(std::string_view line, std::uint64_t number) {
    Words words(line);
    const std::string_view statement = words.next();
    if (statement == "v") {
        Vertex v{};
        // Words after the third coordinate (w, vertex colours) are not read.
        for (float& c : v) {
            const std::string_view word = words.next();
            const Number read = read_coordinate(word, c);
            if (read == Number::NOT_A_NUMBER) fail(number, "coordinate " + quoted(word) + " is not a number");
            if (read == Number::OUT_OF_RANGE) fail(number, "coordinate " + quoted(word) + " is out of range");
            if (read != Number::READ) c = 0;
        }
        vertices.push_back(v);
        vertex_lines.push_back(number);
    } else if (statement == "f") {
        const Face face{corners.size(), 0, vertices.size(), number};
        std::size_t count = 0;
        for (std::string_view word = words.next(); !word.empty(); word = words.next()) {
            // v, v/vt, v//vn or v/vt/vn: only v is used, but each is an index.
            const std::string_view vertex = word.substr(0, word.find('/'));
            std::int64_t index = 0;
            if (!read_index(vertex, index)) {
                fail(number, "vertex index " + quoted(vertex) + " is not a number");
            } else {
                std::string_view others = word.substr(vertex.size());
                std::size_t parts = 1;
                bool whole = true;
                while (!others.empty() && whole) {
                    others.remove_prefix(1);  // the '/'
                    const std::string_view part = others.substr(0, others.find('/'));
                    std::int64_t unused = 0;
                    // Only the texture index may be left out (v//vn).
                    whole = ++parts <= 3 && (read_index(part, unused) || (part.empty() && parts == 2 &&
                                                                           part.size() < others.size()));
                    others.remove_prefix(part.size());
                }
                if (!whole) fail(number, "face corner " + quoted(word) + " is not v, v/vt, v//vn or v/vt/vn");
            }
            corners.push_back({index, vertex});
            ++count;
        }
        faces.push_back(face);
        faces.back().count = count;
    } else if (statement == "o") {
        const std::string_view name = words.rest();
        names.push_back({true, std::string(name), item_group_of(name), faces.size(), number});
    } else if (statement == "g") {
        Name group{false, std::string(words.rest()), {}, faces.size(), number};
        for (std::string_view word = words.next(); !word.empty() && !group.item_group.is_item_group;
             word = words.next()) {
            group.item_group = item_group_of(word);
        }
        names.push_back(std::move(group));
    }
}

// Splits the text into lines, which end at "\n", "\r\n" or "\r".
void parse(std::span<const std::uint8_t> bytes, Parsed& parsed) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::uint64_t number = 1;
    for (std::size_t at = 0; at < text.size(); ++number) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        parsed.read_line(text.substr(at, end - at), number);
        at = end;
        if (at < text.size()) at += text.substr(at, 2) == "\r\n" ? 2u : 1u;
    }
}

bool zero_area(const Vertex& a, const Vertex& b, const Vertex& c) {
    const double u[3] = {double{b[0]} - a[0], double{b[1]} - a[1], double{b[2]} - a[2]};
    const double v[3] = {double{c[0]} - a[0], double{c[1]} - a[1], double{c[2]} - a[2]};
    return u[1] * v[2] - u[2] * v[1] == 0 && u[2] * v[0] - u[0] * v[2] == 0 && u[0] * v[1] - u[1] * v[0] == 0;
}

bool finite(const Vertex& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

class ObjReading {
public:
    ObjReading(const Parsed& parsed, std::string_view obj_path, std::vector<ObjGroup>& groups, Diagnostics& diag)
        : parsed_(parsed), path_(obj_path), groups_(groups), diag_(diag) {}

    // Walks the names and faces in file order; false after an error.
    bool walk() {
        const std::uint64_t fault_line = parsed_.fault_line;
        auto fault_before = [&](std::uint64_t line) {
            if (fault_line == 0 || fault_line > line) return false;
            error(fault_line, parsed_.fault);
            return true;
        };
        std::size_t name = 0;
        for (std::size_t f = 0; f <= parsed_.faces.size(); ++f) {
            for (; name < parsed_.names.size() && parsed_.names[name].first_face == f; ++name) {
                if (fault_before(parsed_.names[name].line)) return false;
                start(name);
            }
            if (f == parsed_.faces.size()) break;
            if (fault_before(parsed_.faces[f].line)) return false;
            if (!read_face(parsed_.faces[f])) return false;
        }
        if (fault_before(UINT64_MAX)) return false;
        if (!names_an_item_group_) {
            diag_.error(std::string(path_) + ": names no object or group Item_Group_N; nothing built");
            return false;
        }
        return true;
    }

private:
    // Where the faces after a name go, and which name is told about when
    // they are left out.
    struct Owner {
        const Parsed::Name* name = nullptr;
        ObjGroup* group = nullptr;  // null while faces are left out
        std::uint64_t number = 0;
        bool warned = false;
    };

    // The faces of a name's scope: to the next "o" for an object, to the
    // next "o" or "g" for a group.
    std::size_t scope_end(std::size_t name) const {
        const bool object = parsed_.names[name].object;
        for (std::size_t next = name + 1; next < parsed_.names.size(); ++next) {
            if (parsed_.names[next].object || !object) return parsed_.names[next].first_face;
        }
        return parsed_.faces.size();
    }

    void start(std::size_t index) {
        const Parsed::Name& name = parsed_.names[index];
        Owner owner;
        owner.name = &name;
        if (name.item_group.is_item_group) {
            names_an_item_group_ = true;
            if (name.item_group.group < groups_.size()) {
                owner.number = name.item_group.group;
                owner.group = &groups_[static_cast<std::size_t>(owner.number)];
                owner.group->named = true;
            }
        }
        if (name.object) {
            object_ = owner;
            group_ = {};
            // An object that gives nothing to an item group is told about
            // even when it has no faces: it may be the one the user meant.
            if (object_.group == nullptr && name.first_face == scope_end(index)) warn_left_out(object_);
        } else {
            group_ = owner;
        }
    }

    // The faces go to the last group since the last object when one of its
    // names is an item group's, else to the object.
    Owner* owner() {
        if (group_.name != nullptr && (group_.name->item_group.is_item_group || object_.name == nullptr)) {
            return &group_;
        }
        return object_.name != nullptr ? &object_ : nullptr;
    }

    void warn_left_out(Owner& owner) {
        if (owner.warned) return;
        owner.warned = true;
        const Parsed::Name& name = *owner.name;
        std::string text = (name.object ? "object " : "group ") + quoted(name.text);
        if (name.item_group.is_item_group) {
            text += " names item group " + std::string(name.item_group.digits) +
                    ", which the config does not have; left out";
        } else {
            text += " is not an item group (Item_Group_N); left out";
        }
        warning(name.line, text);
    }

    bool read_face(const Parsed::Face& face) {
        const std::uint64_t line = face.line;
        // The name whose faces are left out is told about at its line, before
        // anything on the face's; their indices are checked all the same.
        Owner* owner = this->owner();
        if (owner != nullptr && owner->group == nullptr) warn_left_out(*owner);
        corners_.clear();
        for (std::size_t k = 0; k < face.count; ++k) {
            const Parsed::Corner& corner = parsed_.corners[face.first + k];
            std::size_t index = 0;
            if (corner.index == 0) {
                error(line, "vertex index 0 (vertices are numbered from 1)");
                return false;
            }
            if (corner.index > 0) {
                if (static_cast<std::uint64_t>(corner.index) > parsed_.vertices.size()) {
                    error(line, "vertex index " + std::string(corner.text) + " past the " +
                                    std::to_string(parsed_.vertices.size()) + " vertices of the file");
                    return false;
                }
                index = static_cast<std::size_t>(corner.index - 1);
            } else {
                // Relative: -1 is the last vertex read before the face.
                if (corner.index < -static_cast<std::int64_t>(face.vertices_before)) {
                    error(line, "vertex index " + std::string(corner.text) + " before the first vertex (" +
                                    std::to_string(face.vertices_before) + " read before the face)");
                    return false;
                }
                index = static_cast<std::size_t>(static_cast<std::int64_t>(face.vertices_before) + corner.index);
            }
            corners_.push_back(index);
        }
        if (owner == nullptr) {
            if (!warned_outside_) warning(line, "faces outside any object; left out");
            warned_outside_ = true;
            return true;
        }
        if (owner->group == nullptr) return true;
        if (face.count < 3) {
            warning(line, "a face of " + std::to_string(face.count) + " vertices; left out");
            return true;
        }
        ObjGroup& group = *owner->group;
        // A fan from the first corner, which keeps the face's winding.
        const Vertex& a = parsed_.vertices[corners_[0]];
        for (std::size_t k = 1; k + 1 < corners_.size(); ++k) {
            const Vertex& b = parsed_.vertices[corners_[k]];
            const Vertex& c = parsed_.vertices[corners_[k + 1]];
            if (zero_area(a, b, c)) {
                warning(line, "a triangle of zero area; left out");
                continue;
            }
            if (group.triangles.size() == layout::TRIANGLE_LIST_END) {
                error(line, "item group " + std::to_string(owner->number) + " has more than 65535 triangles");
                return false;
            }
            group.triangles.push_back({{a, b, c}});
            for (const std::size_t corner : {corners_[0], corners_[k], corners_[k + 1]}) {
                if (!finite(parsed_.vertices[corner]) &&
                    (group.non_finite_line == 0 || parsed_.vertex_lines[corner] < group.non_finite_line)) {
                    group.non_finite_line = parsed_.vertex_lines[corner];
                }
            }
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

    const Parsed& parsed_;
    std::string_view path_;
    std::vector<ObjGroup>& groups_;
    Diagnostics& diag_;
    Owner object_;
    Owner group_;
    bool names_an_item_group_ = false;
    bool warned_outside_ = false;
    std::vector<std::size_t> corners_;
};

}  // namespace

bool read_collision_obj(std::span<const std::uint8_t> text, std::string_view obj_path, std::size_t item_groups,
                        std::vector<ObjGroup>& groups, Diagnostics& diag) {
    groups.assign(item_groups, {});
    Parsed parsed;
    parse(text, parsed);
    ObjReading reading(parsed, obj_path, groups, diag);
    if (!reading.walk()) {
        groups.clear();
        return false;
    }
    return true;
}

}  // namespace pellor
