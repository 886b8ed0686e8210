// Reads an XML config into the model, through pugixml and the tables of the
// config's vocabulary. The children of the root and of an item group may come
// in any order (elements of one kind keep theirs); a missing element or
// attribute takes 0 (scales 1, codes the code 0).
#include <algorithm>
#include <bit>
#include <cstring>

#include <pugixml.hpp>

#include "build/model.h"
#include "output/output.h"

namespace pellor::build_detail {

namespace {


// The child elements of a node, without its text, comments and the like.
class ElementIterator {
public:
    // `node` may be text, a comment or null; `skip` moves on from it at once, so an iterator rests
    // on an element or on the null node.
    explicit ElementIterator(pugi::xml_node node) : node_(skip(node)) {}
    pugi::xml_node operator*() const { return node_; }
    ElementIterator& operator++() {
        node_ = skip(node_.next_sibling());
        return *this;
    }
    // The end iterator holds the null node, which is also what `skip` returns when the siblings
    // run out, so comparing nodes ends the loop.
    bool operator!=(const ElementIterator& other) const { return node_ != other.node_; }

private:
    static pugi::xml_node skip(pugi::xml_node node) {
        while (node && node.type() != pugi::node_element) node = node.next_sibling();
        return node;
    }
    pugi::xml_node node_;
};

struct Elements {
    pugi::xml_node parent;
    ElementIterator begin() const { return ElementIterator(parent.first_child()); }
    ElementIterator end() const { return ElementIterator(pugi::xml_node()); }
};

// A null node gives an empty range, since its first child is null too.
Elements elements(pugi::xml_node node) { return Elements{node}; }

// The reason the config cannot be built; thrown inside this file only.
struct ConfigError {
    std::uint32_t line;
    std::string what;
};

// The four characters that XML counts as white space and no others; a no-break space, for one,
// stays in the value.
bool trimmed_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Called on every value: a plain loop, not a search of TRIMMED per byte.
std::string_view trim(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && trimmed_char(text[first])) ++first;
    while (last > first && trimmed_char(text[last - 1])) --last;
    // For a text of white space alone `first` has reached `last`, so the result is an empty view.
    return text.substr(first, last - first);
}

// The names of a vocabulary by first byte, so that a name is compared with
// the few that start like it, byte by byte up to its terminating zero (every
// element and attribute of a config is looked up, most of them "x", "y" and
// "z").
constexpr std::size_t NAMES_PER_FIRST_BYTE = 12;

// Checks at compile time what NameTable relies on: an id fits in a byte, no name is empty (the
// first byte picks the slot), and at most NAMES_PER_FIRST_BYTE names share a first byte, the room
// a slot has. A vocabulary that grows past this stops the build instead of writing past a slot's
// array.
template <std::size_t N>
constexpr bool fits_name_table(const std::array<std::string_view, N>& names) {
    if (N > 0xFF) return false;
    for (const std::string_view name : names) {
        std::size_t same_first = 0;
        // A name counts itself as well, so a first byte used by a single name gives 1.
        for (const std::string_view other : names) same_first += !other.empty() && !name.empty() && other[0] == name[0];
        if (name.empty() || same_first > NAMES_PER_FIRST_BYTE) return false;
    }
    return true;
}

// An id is the position of its name in the array, cast to `Id`, so the array must list the names
// in the order of the enum. Changing one without the other would give wrong ids with no error.
template <class Id, std::size_t N>
class NameTable {
public:
    explicit NameTable(const std::array<std::string_view, N>& names) : names_(names) {
        for (std::size_t id = 0; id < N; ++id) {
            Slot& slot = slots_[static_cast<unsigned char>(names[id][0])];
            slot.ids[slot.count++] = static_cast<std::uint8_t>(id);
        }
    }

    Id find(const char* name, Id invalid) const {
        // A name from the config can start with a UTF-8 byte above 0x7F. The cast sends it to the
        // slots from 128 up, where a signed char would give an index far outside the array. An
        // empty name looks in slot 0, which no known name fills, and so is invalid.
        const Slot& slot = slots_[static_cast<unsigned char>(name[0])];
        for (std::uint8_t i = 0; i < slot.count; ++i) {
            if (is(name, names_[slot.ids[i]])) return static_cast<Id>(slot.ids[i]);
        }
        return invalid;
    }

private:
    struct Slot {
        std::array<std::uint8_t, NAMES_PER_FIRST_BYTE> ids{};
        std::uint8_t count = 0;
    };

    // Whether the zero-terminated `name` is `known` (which holds no zero).
    static bool is(const char* name, std::string_view known) {
        // Stops at the first difference, the terminating zero of `name` included, so a shorter
        // name is not read past its end.
        for (const char c : known) {
            if (*name++ != c) return false;
        }
        // Turns away longer names: "xy" agrees with all of "x" but has a 'y' where the zero must
        // be.
        return *name == '\0';
    }

    // Held by reference, so the array must outlive the table.
    const std::array<std::string_view, N>& names_;
    std::array<Slot, 256> slots_{};
};

// The table is built on the first call and shared from then on. XML_ELEMENT_INVALID, the result
// for an unknown name, is also the size of the arrays indexed by id, so a caller must rule it out
// before it uses the result as an index.
XmlElementId element_id(const char* name) {
    static_assert(fits_name_table(CONFIG_ELEMENT_NAMES));
    static const NameTable<XmlElementId, CONFIG_ELEMENT_NAMES.size()> table(CONFIG_ELEMENT_NAMES);
    return table.find(name, XML_ELEMENT_INVALID);
}

XmlAttributeId attribute_id(const char* name) {
    static_assert(fits_name_table(CONFIG_ATTRIBUTE_NAMES));
    static const NameTable<XmlAttributeId, CONFIG_ATTRIBUTE_NAMES.size()> table(CONFIG_ATTRIBUTE_NAMES);
    return table.find(name, XML_ATTRIBUTE_INVALID);
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

// The end of the message made in `number`: for an attribute "y" holding "abc", what follows the
// element's name reads: y "abc" is not a number.
const char* kind_words(ValueKind kind) {
    switch (kind) {
    case ValueKind::FLOAT: return "is not a number";
    case ValueKind::ANGLE:
    case ValueKind::RAW_ANGLE: return "is not an angle";
    case ValueKind::COUNT: return "is not a count from 0 to 4294967295";
    case ValueKind::UINT16: return "is not a whole number from 0 to 65535";
    case ValueKind::INT32: return "is not a wormhole id";
    }
    return "";
}

// Reads one config, from the root down. The methods below `read_root` return their part of the
// model by value. A value that cannot be read leaves as a ConfigError from whatever depth it is
// found, so these methods have no result for failure; a warning goes straight to `diag_` and
// reading goes on.
class ConfigReader {
public:
    // The config, the path, `diag` and `texts` are held by view or reference and must outlive the
    // reader. `texts` is the model's own store, so texts made here last beyond the reader.
    ConfigReader(std::span<const std::uint8_t> config, std::string_view path, Diagnostics& diag, TextStore& texts)
        : original_(reinterpret_cast<const char*>(config.data()), config.size()),
          path_(path),
          diag_(diag),
          texts_(texts),
          document_(std::make_shared<pugi::xml_document>()) {}

    // Refuses a document that cannot be a config before anything is put into `model`. An error
    // found later, in `read_root`, leaves the model partly filled and without a hold on the
    // document its texts lie in, so after a failure the model must not be used.
    void read(StageModel& model) {
        // A document type declaration is parsed only to be refused: no
        // entity of the config is ever expanded.
        constexpr unsigned OPTIONS =
            (pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single) & ~pugi::parse_eol;
        // pugixml parses a copy; offset_debug() gives each node's offset in
        // the config, whose bytes give the lines and tell "<a/>" from
        // "<a></a>".
        const pugi::xml_parse_result result =
            document_->load_buffer(original_.data(), original_.size(), OPTIONS, pugi::encoding_utf8);
        if (!result) {
            throw ConfigError{line_at(static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0))),
                              std::string("not well-formed XML: ") + result.description()};
        }
        // The declaration shows up as a node only because of parse_doctype; without that option
        // pugixml skips it and this loop would find nothing to refuse.
        for (pugi::xml_node node : document_->children()) {
            if (node.type() == pugi::node_doctype) {
                throw ConfigError{line_of(node), "a document type declaration is not allowed"};
            }
        }
        const pugi::xml_node root = document_->document_element();
        if (!root) throw ConfigError{line_at(original_.size()), "no root element"};
        if (element_id(root.name()) != XML_ELEMENT_PELLOR_STAGE) {
            throw ConfigError{line_of(root), "the root element is " + quoted(root.name()) + ", not \"pellorStage\""};
        }
        read_root(root, model);
        // The values' texts lie in the document.
        model.document = document_;
    }

private:
    // --- Lines, for messages: the line breaks are found once, when the
    // first message needs them.
    std::uint32_t line_of(pugi::xml_node node) {
        const std::ptrdiff_t offset = node.offset_debug();
        return line_at(offset < 0 ? 0 : static_cast<std::size_t>(offset));
    }
    // The offset plus one, which leaves 0 free to mean that there is no position. Taken as a
    // length, the number covers the config up to and including the byte at the offset: offset 10
    // gives 11, the bytes 0 to 10. That is the span in which the messages about the layout count
    // line breaks.
    static std::uint64_t source_of(pugi::xml_node node) {
        const std::ptrdiff_t offset = node.offset_debug();
        return offset < 0 ? 0 : static_cast<std::uint64_t>(offset) + 1;
    }
    std::uint32_t line_at(std::size_t offset) {
        if (!breaks_found_) {
            for (std::size_t i = original_.find('\n'); i != std::string_view::npos; i = original_.find('\n', i + 1)) {
                breaks_.push_back(i);
            }
            // A flag of its own, since a config of a single line leaves `breaks_` empty and would
            // be searched again for each message.
            breaks_found_ = true;
        }
        return static_cast<std::uint32_t>(std::lower_bound(breaks_.begin(), breaks_.end(), offset) - breaks_.begin()) +
               1;
    }

    void warn(std::uint32_t line, std::string_view what) {
        std::string text(path_);
        text += ':';
        append_uint(text, line);
        text += ": ";
        text += what;
        diag_.warning(text);
    }

    // The element is left out with all it holds; its own children and attributes get no warnings
    // of their own.
    void unknown_element(pugi::xml_node node, std::string_view parent) {
        warn(line_of(node), "unknown element " + quoted(node.name()) + " in " + quoted(parent) + " left out");
    }

    // Warns about every attribute not in `known`.
    void check_attributes(pugi::xml_node node, std::initializer_list<XmlAttributeId> known) {
        for (pugi::xml_attribute attribute : node.attributes()) {
            const XmlAttributeId id = attribute_id(attribute.name());
            // A name outside the vocabulary has the id XML_ATTRIBUTE_INVALID, which no caller
            // lists, so it is reported just like a known name in the wrong place.
            if (std::find(known.begin(), known.end(), id) == known.end()) {
                warn(line_of(node),
                     "unknown attribute " + quoted(attribute.name()) + " of " + quoted(node.name()) + " left out");
            }
        }
    }

    // The text of an element: its character data and CDATA sections
    // together, as they stand (one piece, the usual case, as it lies in the
    // document).
    std::string_view text_of(pugi::xml_node node) {
        std::string_view first;
        std::string joined;
        int pieces = 0;
        for (pugi::xml_node child : node.children()) {
            if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) continue;
            const std::string_view piece(child.value());
            if (pieces == 0) {
                first = piece;
            } else {
                // The first piece is copied only once a second one turns up, so a value in one
                // piece needs no string of its own. The text "ab" followed by a CDATA section "cd"
                // gives "abcd".
                if (pieces == 1) joined = first;
                joined += piece;
            }
            ++pieces;
        }
        // `joined` ends with this call, so its text must move into the store. `first` can be
        // returned as it is, because it points into the document, which the model later holds.
        return pieces <= 1 ? first : texts_.keep(joined);
    }

    // A name: "<name  />" (or "<name/>") is no name at all, while
    // "<name ></name>" is an empty one; the start tag tells them apart.
    Value name_of(pugi::xml_node node) {
        // A name is not trimmed, unlike numbers and codes: a name of one space stays one space.
        // Such a text gets this far only because parse_ws_pcdata_single keeps white space that is
        // an element's only content.
        Value value;
        value.text = text_of(node);
        // The tag is looked at only when the element has no child at all. An empty CDATA section
        // also gives an empty text, but it is a child, so the name is an empty one and not a
        // missing one.
        if (value.text.empty() && !node.first_child()) value.none = self_closing(node);
        return value;
    }

    // Looks in the config's own bytes, because the parsed document holds no trace of how an empty
    // element was written. It tests the byte before the first '>' from the element's offset on.
    // Without an offset the answer is false, and an empty name then counts as empty rather than
    // missing.
    bool self_closing(pugi::xml_node node) {
        const std::ptrdiff_t at = node.offset_debug();
        if (at < 0) return false;
        const std::size_t close = original_.find('>', static_cast<std::size_t>(at));
        return close != std::string_view::npos && original_[close - 1] == '/';
    }

    // `node` and `attribute` name the value in the message, made only when
    // there is one.
    Value number(std::string_view text, ValueKind kind, pugi::xml_node node, const char* attribute = nullptr) {
        // Trimming lets an element's number stand on a line of its own. Unlike in `code`, an empty
        // text takes no default here; it goes to `value_bits` like the rest.
        const std::string_view trimmed = trim(text);
        const std::optional<std::uint32_t> bits = value_bits(kind, trimmed);
        if (!bits) {
            std::string what = node.name();
            if (attribute != nullptr) what += std::string(" ") + attribute;
            throw ConfigError{line_of(node), what + " " + quoted(trimmed) + " " + kind_words(kind)};
        }
        // The text kept beside the bits is the trimmed one, a view into the same characters as
        // `text` and not a copy.
        return Value{trimmed, *bits, false};
    }

    // The value of a missing element or attribute. Every record starts from
    // these, so their few texts are made once.
    Value default_number(ValueKind kind, std::uint32_t bits) {
        for (const DefaultText& known : defaults_) {
            if (known.kind == kind && known.bits == bits) return Value{known.text, bits, false};
        }
        // The view points into the store and not into `defaults_`, so it stays valid when the
        // vector grows.
        defaults_.push_back({kind, bits, texts_.keep(value_text(kind, bits))});
        return Value{defaults_.back().text, bits, false};
    }

    Value element_number(pugi::xml_node node, ValueKind kind) {
        check_attributes(node, {});
        return number(text_of(node), kind, node);
    }

    // Looks for one attribute by name and says nothing about the others, so a caller has to run
    // check_attributes on the node as well. A missing attribute takes the default, but one that is
    // there with a malformed value is an error.
    Value attribute_number(pugi::xml_node node, const char* name, ValueKind kind, std::uint32_t default_bits) {
        const pugi::xml_attribute attribute = node.attribute(name);
        if (!attribute) return default_number(kind, default_bits);
        return number(attribute.value(), kind, node, name);
    }

    Value code(std::string_view text, const CodeTable& table, pugi::xml_node node, const char* what) {
        const std::string_view trimmed = trim(text);
        // An element that is there without a text takes the table's `unnamed` code, whereas a
        // missing element keeps the code 0 its caller started from. For the easing of a keyframe
        // both cases give `unnamed`.
        if (trimmed.empty()) return code_value(table, table.unnamed);
        const std::optional<std::uint32_t> value = table.value(trimmed);
        if (!value) {
            throw ConfigError{line_of(node), std::string(what) + " " + quoted(trimmed) + " names no " + std::string(table.name)};
        }
        return code_value(table, *value);
    }

    Value element_code(pugi::xml_node node, const CodeTable& table) {
        check_attributes(node, {});
        return code(text_of(node), table, node, node.name());
    }

    // The attributes of `node` named by `ids`, found in one pass (the first
    // of a name counts); every other attribute is warned about.
    template <std::size_t N>
    std::array<pugi::xml_attribute, N> attributes_of(pugi::xml_node node, const std::array<XmlAttributeId, N>& ids) {
        // found[i] belongs to ids[i], whatever the order in the config, and stays null for an
        // attribute that is not there.
        std::array<pugi::xml_attribute, N> found{};
        for (pugi::xml_attribute attribute : node.attributes()) {
            const auto at = std::find(ids.begin(), ids.end(), attribute_id(attribute.name()));
            if (at == ids.end()) {
                warn(line_of(node),
                     "unknown attribute " + quoted(attribute.name()) + " of " + quoted(node.name()) + " left out");
                continue;
            }
            pugi::xml_attribute& slot = found[static_cast<std::size_t>(at - ids.begin())];
            if (!slot) slot = attribute;
        }
        return found;
    }

    // The counterpart of attribute_number for an attribute that attributes_of has already looked
    // up; a null one is a missing one.
    Value attribute_value(pugi::xml_node node, pugi::xml_attribute attribute, ValueKind kind, std::uint32_t default_bits) {
        if (!attribute) return default_number(kind, default_bits);
        return number(attribute.value(), kind, node, attribute.name());
    }

    Vec3 vec3(pugi::xml_node node, ValueKind kind, float default_value = 0) {
        static constexpr std::array<XmlAttributeId, 3> XYZ{XML_ATTRIBUTE_X, XML_ATTRIBUTE_Y, XML_ATTRIBUTE_Z};
        const auto found = attributes_of(node, XYZ);
        // Values are held as 32-bit patterns, so a float default goes in by its bits: 1.0f becomes
        // 0x3F800000. The angle kinds take 0, whatever default the caller passes.
        const std::uint32_t bits = kind == ValueKind::FLOAT ? std::bit_cast<std::uint32_t>(default_value) : 0;
        // The three components take the default one by one: with only "y" given as 2 and a default
        // of 1, the result is 1, 2, 1.
        return {attribute_value(node, found[0], kind, bits), attribute_value(node, found[1], kind, bits),
                attribute_value(node, found[2], kind, bits)};
    }

    // For an element that is missing as a whole; for the same kind and default it gives the bits
    // that `vec3` gives for missing attributes.
    Vec3 default_vec3(ValueKind kind, float value = 0) {
        const std::uint32_t bits = kind == ValueKind::FLOAT ? std::bit_cast<std::uint32_t>(value) : 0;
        return {default_number(kind, bits), default_number(kind, bits), default_number(kind, bits)};
    }

    // --- Records of the object lists and start positions.

    // What every record of one kind starts from: the values of a record
    // without children, and where each child element's values go. Made once
    // per kind, on its first record.
    struct RecordShape {
        // The address of the step list, which is the key `shape_of` finds the shape by.
        const Step* steps = nullptr;
        std::vector<Value> defaults;
        // Set when a step takes the element's own text as a name; `record` then reads no child
        // elements.
        bool named = false;
        std::vector<std::size_t> name_indices;
        // For each element id: the field its element fills (SKIP for none)
        // and the index of its first value.
        std::array<Field, XML_ELEMENT_INVALID> fields{};
        std::array<std::size_t, XML_ELEMENT_INVALID> indices{};
    };

    // The result lies in the vector `shapes_`, so a later call that adds a kind may move it.
    // `record` holds it for one record only and asks for no other shape meanwhile.
    const RecordShape& shape_of(std::span<const Step> steps) {
        for (const RecordShape& shape : shapes_) {
            // Compared by address and not by content, so the steps of a kind must come from one
            // array that stays in place as long as the reader.
            if (shape.steps == steps.data()) return shape;
        }
        RecordShape& shape = shapes_.emplace_back();
        shape.steps = steps.data();
        shape.fields.fill(Field::SKIP);
        std::vector<Value>& values = shape.defaults;
        values.reserve(value_count(steps));
        for (const Step& step : steps) {
            // Where this step's values begin, which is after those of the steps before it: behind
            // a position and a rotation of three values each, a scale begins at 6.
            const std::size_t index = values.size();
            switch (step.field) {
            case Field::POSITION:
            case Field::ROTATION:
                for (Value& v : default_vec3(step.field == Field::ROTATION ? ValueKind::ANGLE : ValueKind::FLOAT))
                    values.push_back(std::move(v));
                break;
            case Field::SCALE:
                for (Value& v : default_vec3(ValueKind::FLOAT, 1.0f)) values.push_back(std::move(v));
                break;
            // Adds no value, so the indices of the steps after it do not shift.
            case Field::SKIP: break;
            case Field::GOAL_TYPE: values.push_back(code_value(GOAL_TYPES, 0)); break;
            case Field::BANANA_TYPE: values.push_back(code_value(BANANA_TYPES, 0)); break;
            case Field::SWITCH_TYPE: values.push_back(code_value(ANIM_STATES, 0)); break;
            case Field::ANIM_GROUP_ID: values.push_back(default_number(ValueKind::UINT16, 0)); break;
            case Field::NAME:
            case Field::LEVEL_MODEL_NAME:
                shape.named = true;
                shape.name_indices.push_back(index);
                // A placeholder that keeps the index; `record` overwrites it with the element's
                // text.
                values.emplace_back();
                break;
            case Field::WORMHOLE_NAME: {
                // A missing wormhole name is marked as none and does not take the number 0, which
                // keeps it apart from an id of 0 given in the config.
                Value none;
                none.none = true;
                values.push_back(std::move(none));
                break;
            }
            case Field::WORMHOLE_DESTINATION: values.push_back(default_number(ValueKind::INT32, 0)); break;
            }
            // The first step of an element's kind takes its values.
            for (std::uint32_t id = 0; id < XML_ELEMENT_INVALID; ++id) {
                if (shape.fields[id] == Field::SKIP && step_matches(step.field, static_cast<XmlElementId>(id))) {
                    shape.fields[id] = step.field;
                    shape.indices[id] = index;
                }
            }
        }
        return shape;
    }

    Record record(pugi::xml_node node, std::span<const Step> steps) {
        const RecordShape& shape = shape_of(steps);
        Record rec;
        rec.source = source_of(node);
        // The defaults first, then each child into its field's values.
        rec.values = shape.defaults;
        // A name step takes the text of the record's own element, so two such steps in one kind
        // get the same name.
        for (const std::size_t index : shape.name_indices) rec.values[index] = name_of(node);
        check_attributes(node, {});
        if (shape.named) {
            // The name is the element's text; it has no children.
            for (pugi::xml_node child : elements(node)) unknown_element(child, node.name());
            return rec;
        }
        for (pugi::xml_node child : elements(node)) {
            const XmlElementId id = element_id(child.name());
            // The id of an unknown name is one past the end of `fields`, so it has to be tested
            // before the lookup.
            const Field field = id < XML_ELEMENT_INVALID ? shape.fields[id] : Field::SKIP;
            if (field == Field::SKIP) {
                unknown_element(child, node.name());
                continue;
            }
            // A child given twice is not refused here, as `first` does for the single elements of
            // the sections: the later one overwrites the values of the earlier, a vector as a
            // whole.
            const std::size_t index = shape.indices[id];
            switch (field) {
            case Field::POSITION:
            case Field::SCALE: store(rec, index, vec3(child, ValueKind::FLOAT)); break;
            case Field::ROTATION: store(rec, index, vec3(child, ValueKind::ANGLE)); break;
            case Field::GOAL_TYPE: rec.values[index] = element_code(child, GOAL_TYPES); break;
            case Field::BANANA_TYPE: rec.values[index] = element_code(child, BANANA_TYPES); break;
            case Field::SWITCH_TYPE: rec.values[index] = element_code(child, ANIM_STATES); break;
            case Field::ANIM_GROUP_ID: rec.values[index] = element_number(child, ValueKind::UINT16); break;
            case Field::WORMHOLE_NAME:
            case Field::WORMHOLE_DESTINATION: rec.values[index] = element_number(child, ValueKind::INT32); break;
            default: break;
            }
        }
        return rec;
    }

    // Matches the fields that are filled from a child element. NAME and LEVEL_MODEL_NAME match
    // nothing, since they come from the record's own text, while WORMHOLE_NAME does have a child
    // element. Three fields share the "type" element, and the step list of the record's kind
    // settles which of them is meant.
    static bool step_matches(Field field, XmlElementId id) {
        switch (field) {
        case Field::POSITION: return id == XML_ELEMENT_POSITION;
        case Field::ROTATION: return id == XML_ELEMENT_ROTATION;
        case Field::SCALE: return id == XML_ELEMENT_SCALE;
        case Field::GOAL_TYPE:
        case Field::BANANA_TYPE:
        case Field::SWITCH_TYPE: return id == XML_ELEMENT_TYPE;
        case Field::ANIM_GROUP_ID: return id == XML_ELEMENT_ANIM_GROUP_ID;
        case Field::WORMHOLE_NAME: return id == XML_ELEMENT_NAME;
        case Field::WORMHOLE_DESTINATION: return id == XML_ELEMENT_DESTINATION_NAME;
        default: return false;
        }
    }

    // Needs three values from `index` on, which `shape_of` sets aside for position, rotation and
    // scale alike.
    static void store(Record& rec, std::size_t index, Vec3 values) {
        for (std::size_t i = 0; i < 3; ++i) rec.values[index + i] = std::move(values[i]);
    }

    // --- Keyframe channels.
    Keyframe keyframe(pugi::xml_node node) {
        // The order fixes what `found` holds below: the time at 0, the value at 1, the easing at
        // 2.
        static constexpr std::array<XmlAttributeId, 3> ATTRIBUTES{XML_ATTRIBUTE_TIME, XML_ATTRIBUTE_VALUE,
                                                                  XML_ATTRIBUTE_EASING};
        const auto found = attributes_of(node, ATTRIBUTES);
        Keyframe key;
        key.time = attribute_value(node, found[0], ValueKind::FLOAT, 0);
        key.value = attribute_value(node, found[1], ValueKind::FLOAT, 0);
        key.easing = found[2] ? code(found[2].value(), EASINGS, node, "keyframe easing")
                              : code_value(EASINGS, EASINGS.unnamed);
        for (pugi::xml_node child : elements(node)) unknown_element(child, node.name());
        return key;
    }

    // `channels` gives both the element names accepted here and their places: the element equal to
    // channels[2] fills anim.channels[2]. That lets one function serve the transform channels and
    // those of the fog, and it makes the order of the table part of the model's layout.
    Animation animation(pugi::xml_node node, std::span<const XmlElementId> channels) {
        check_attributes(node, {});
        Animation anim;
        for (pugi::xml_node child : elements(node)) {
            const auto found = std::find(channels.begin(), channels.end(), element_id(child.name()));
            if (found == channels.end()) {
                unknown_element(child, node.name());
                continue;
            }
            check_attributes(child, {});
            // A channel element given twice adds its keyframes behind those already there. They
            // stay in the order of the config; nothing here sorts them by time.
            Channel& channel = anim.channels[static_cast<std::size_t>(found - channels.begin())];
            for (pugi::xml_node key : elements(child)) {
                if (element_id(key.name()) != XML_ELEMENT_KEYFRAME) {
                    unknown_element(key, child.name());
                    continue;
                }
                channel.items.push_back(keyframe(key));
            }
        }
        return anim;
    }

    // A singleton child seen a second time is left out.
    bool first(bool& seen, pugi::xml_node node, std::string_view parent) {
        // Sets the flag and returns true at once, as an assignment has the value assigned.
        if (!seen) return seen = true;
        // The callers ask before they read, so a second element is not read at all: a malformed
        // value in it gives this warning and no error.
        warn(line_of(node), "second " + quoted(node.name()) + " in " + quoted(parent) + " left out");
        return false;
    }

    // --- The sections.
    void read_root(pugi::xml_node root, StageModel& model) {
        // The version is listed so that it draws no warning; its value is not read here.
        check_attributes(root, {XML_ATTRIBUTE_VERSION});
        // Only the fallout plane and the fog are single. The other elements of the root may repeat
        // and are appended in the order of the config.
        bool fallout_seen = false;
        bool fog_seen = false;
        for (pugi::xml_node node : elements(root)) {
            switch (element_id(node.name())) {
            case XML_ELEMENT_START: model.starts.items.push_back(record(node, START_POSITION_STEPS)); break;
            case XML_ELEMENT_FALLOUT_PLANE:
                if (!first(fallout_seen, node, root.name())) break;
                check_attributes(node, {XML_ATTRIBUTE_Y});
                model.fallout_plane = attribute_number(node, "y", ValueKind::FLOAT, 0);
                break;
            case XML_ELEMENT_BACKGROUND_MODEL: model.background_models.items.push_back(background_model(node)); break;
            case XML_ELEMENT_FOG:
                if (!first(fog_seen, node, root.name())) break;
                model.fog = fog(node);
                break;
            case XML_ELEMENT_ITEM_GROUP: model.item_groups.items.push_back(item_group(node)); break;
            default: unknown_element(node, root.name()); break;
            }
        }
    }

    BackgroundModel background_model(pugi::xml_node node) {
        check_attributes(node, {});
        BackgroundModel model;
        model.source = source_of(node);
        // A model without a name element is treated like one whose name element closes itself: it
        // has no name, as opposed to an empty one.
        model.name.none = true;
        model.position = default_vec3(ValueKind::FLOAT);
        model.rotation = default_vec3(ValueKind::ANGLE);
        model.scale = default_vec3(ValueKind::FLOAT, 1.0f);
        // One flag for each of the child elements below, numbered in the order of the cases.
        bool seen[6] = {};
        for (pugi::xml_node child : elements(node)) {
            switch (element_id(child.name())) {
            case XML_ELEMENT_NAME:
                if (!first(seen[0], child, node.name())) break;
                check_attributes(child, {});
                model.name = name_of(child);
                break;
            case XML_ELEMENT_POSITION:
                if (first(seen[1], child, node.name())) model.position = vec3(child, ValueKind::FLOAT);
                break;
            case XML_ELEMENT_ROTATION:
                if (first(seen[2], child, node.name())) model.rotation = vec3(child, ValueKind::ANGLE);
                break;
            case XML_ELEMENT_SCALE:
                if (first(seen[3], child, node.name())) model.scale = vec3(child, ValueKind::FLOAT, 1.0f);
                break;
            case XML_ELEMENT_ANIM_LOOP_TIME:
                if (first(seen[4], child, node.name())) model.loop_time = element_number(child, ValueKind::FLOAT);
                break;
            case XML_ELEMENT_ANIM_KEYFRAMES:
                if (first(seen[5], child, node.name())) model.animation = animation(child, TRANSFORM_CHANNELS);
                break;
            default: unknown_element(child, node.name()); break;
            }
        }
        // The loop time and the channels share one header.
        if (model.loop_time && !model.animation) model.animation = Animation{};
        // With the line above, either both are set or neither is. A loop time alone gets channels
        // without keyframes, and channels alone get the loop time 0.
        if (model.animation && !model.loop_time) model.loop_time = default_number(ValueKind::FLOAT, 0);
        return model;
    }

    Fog fog(pugi::xml_node node) {
        check_attributes(node, {});
        Fog result;
        result.source = source_of(node);
        result.type = code_value(FOG_TYPES, 0);
        // `values` runs parallel to FOG_CHANNELS: the value at i belongs to the element named at
        // i.
        for (Value& v : result.values) v = default_number(ValueKind::FLOAT, 0);
        bool type_seen = false;
        // Indexed by the position in FOG_CHANNELS, so a channel added to that table needs a flag
        // here too.
        std::array<bool, 5> value_seen{};
        for (pugi::xml_node child : elements(node)) {
            const XmlElementId id = element_id(child.name());
            const auto channel = std::find(FOG_CHANNELS.begin(), FOG_CHANNELS.end(), id);
            if (id == XML_ELEMENT_TYPE) {
                if (first(type_seen, child, node.name())) result.type = element_code(child, FOG_TYPES);
            } else if (channel != FOG_CHANNELS.end()) {
                const auto i = static_cast<std::size_t>(channel - FOG_CHANNELS.begin());
                if (first(value_seen[i], child, node.name())) result.values[i] = element_number(child, ValueKind::FLOAT);
            } else if (id == XML_ELEMENT_ANIM_KEYFRAMES) {
                // The optional itself serves as the flag, since `animation` returns a value even
                // for an element without channels.
                if (!result.animation) {
                    result.animation = animation(child, FOG_CHANNELS);
                } else {
                    warn(line_of(child), "second \"animKeyframes\" in \"fog\" left out");
                }
            } else {
                unknown_element(child, node.name());
            }
        }
        return result;
    }

    CollisionGridValues collision_grid(pugi::xml_node node) {
        check_attributes(node, {});
        CollisionGridValues grid{default_number(ValueKind::FLOAT, 0), default_number(ValueKind::FLOAT, 0),
                                 default_number(ValueKind::FLOAT, 0), default_number(ValueKind::FLOAT, 0),
                                 default_number(ValueKind::COUNT, 0), default_number(ValueKind::COUNT, 0)};
        for (pugi::xml_node child : elements(node)) {
            // The switch only picks the two targets and their kind; the reading is done once,
            // below it. The pointers are set wherever that point is reached, because the default
            // case goes on to the next child.
            Value* x = nullptr;
            Value* z = nullptr;
            ValueKind kind = ValueKind::FLOAT;
            switch (element_id(child.name())) {
            case XML_ELEMENT_START: x = &grid.start_x, z = &grid.start_z; break;
            case XML_ELEMENT_STEP: x = &grid.step_x, z = &grid.step_z; break;
            // The only one of the three whose values are whole numbers; start and step keep the
            // float kind set above.
            case XML_ELEMENT_COUNT: x = &grid.count_x, z = &grid.count_z, kind = ValueKind::COUNT; break;
            default: unknown_element(child, node.name()); continue;
            }
            check_attributes(child, {XML_ATTRIBUTE_X, XML_ATTRIBUTE_Z});
            *x = attribute_number(child, "x", kind, 0);
            *z = attribute_number(child, "z", kind, 0);
        }
        return grid;
    }

    ItemGroup item_group(pugi::xml_node node) {
        check_attributes(node, {});
        ItemGroup group;
        group.source = source_of(node);
        group.rotation_center = default_vec3(ValueKind::FLOAT);
        // The initial rotation has the kind RAW_ANGLE, where the rotations of records and
        // background models have ANGLE. The default here and the reading below must name the same
        // kind.
        group.initial_rotation = default_vec3(ValueKind::RAW_ANGLE);
        group.seesaw_type = code_value(SEESAW_TYPES, 0);
        group.conveyor_speed = default_vec3(ValueKind::FLOAT);
        // The null node has no attributes and no children, so this is the grid of defaults, which
        // stays when the group has no grid element.
        group.grid = collision_grid(pugi::xml_node());
        group.anim_group_id = default_number(ValueKind::UINT16, 0);
        group.seesaw_sensitivity = default_number(ValueKind::FLOAT, 0);
        group.seesaw_reset_stiffness = default_number(ValueKind::FLOAT, 0);
        group.seesaw_rotation_bounds = default_number(ValueKind::FLOAT, 0);
        group.anim_initial_state = code_value(ANIM_STATES, 0);
        group.anim_loop_time = default_number(ValueKind::FLOAT, 0);
        // Indexed by element id. Only the ids listed in the first switch below get as far as this
        // array, so XML_ELEMENT_INVALID, one past its end, does not.
        std::array<bool, XML_ELEMENT_INVALID> seen{};
        for (pugi::xml_node child : elements(node)) {
            const XmlElementId id = element_id(child.name());
            // Objects are handled before the single elements because they may repeat and must not
            // pass through `first`.
            if (const ObjectList* list = find_object_list(id)) {
                // `list` points into ITEM_GROUP_LISTS, so the difference is its position there.
                // `group.lists` is indexed by the same position and has to keep that table's
                // order.
                group.lists[static_cast<std::size_t>(list - ITEM_GROUP_LISTS.data())].items.push_back(
                    record(child, list->steps));
                continue;
            }
            // Two switches over the same ids: this one tells known elements from unknown ones and
            // drops repeats, the next one reads. A new single element must go into both. Listed
            // only here it would be accepted and then ignored by the second default; listed only
            // there it would be reported as unknown.
            switch (id) {
            case XML_ELEMENT_ROTATION_CENTER:
            case XML_ELEMENT_INITIAL_ROTATION:
            case XML_ELEMENT_ANIM_SEESAW_TYPE:
            case XML_ELEMENT_ANIM_KEYFRAMES:
            case XML_ELEMENT_CONVEYOR_SPEED:
            case XML_ELEMENT_COLLISION_GRID:
            case XML_ELEMENT_ANIM_GROUP_ID:
            case XML_ELEMENT_SEESAW_SENSITIVITY:
            case XML_ELEMENT_SEESAW_RESET_STIFFNESS:
            case XML_ELEMENT_SEESAW_ROTATION_BOUNDSS:
            case XML_ELEMENT_ANIM_INITIAL_STATE:
            case XML_ELEMENT_ANIM_LOOP_TIME:
                if (!first(seen[id], child, node.name())) continue;
                break;
            default: unknown_element(child, node.name()); continue;
            }
            switch (id) {
            case XML_ELEMENT_ROTATION_CENTER: group.rotation_center = vec3(child, ValueKind::FLOAT); break;
            case XML_ELEMENT_INITIAL_ROTATION: group.initial_rotation = vec3(child, ValueKind::RAW_ANGLE); break;
            case XML_ELEMENT_ANIM_SEESAW_TYPE: group.seesaw_type = element_code(child, SEESAW_TYPES); break;
            // No pairing with the loop time is needed, as it is in background_model: a group's
            // loop time has a value from the start.
            case XML_ELEMENT_ANIM_KEYFRAMES: group.animation = animation(child, TRANSFORM_CHANNELS); break;
            case XML_ELEMENT_CONVEYOR_SPEED: group.conveyor_speed = vec3(child, ValueKind::FLOAT); break;
            case XML_ELEMENT_COLLISION_GRID: group.grid = collision_grid(child); break;
            case XML_ELEMENT_ANIM_GROUP_ID: group.anim_group_id = element_number(child, ValueKind::UINT16); break;
            case XML_ELEMENT_SEESAW_SENSITIVITY:
                group.seesaw_sensitivity = element_number(child, ValueKind::FLOAT);
                break;
            case XML_ELEMENT_SEESAW_RESET_STIFFNESS:
                group.seesaw_reset_stiffness = element_number(child, ValueKind::FLOAT);
                break;
            case XML_ELEMENT_SEESAW_ROTATION_BOUNDSS:
                group.seesaw_rotation_bounds = element_number(child, ValueKind::FLOAT);
                break;
            case XML_ELEMENT_ANIM_INITIAL_STATE: group.anim_initial_state = element_code(child, ANIM_STATES); break;
            case XML_ELEMENT_ANIM_LOOP_TIME: group.anim_loop_time = element_number(child, ValueKind::FLOAT); break;
            default: break;
            }
        }
        return group;
    }

    // The config as it was given. pugixml changes its own copy while parsing, so offsets, lines
    // and the self-closing test refer to these bytes.
    std::string_view original_;
    std::string_view path_;
    Diagnostics& diag_;
    TextStore& texts_;
    struct DefaultText {
        ValueKind kind;
        std::uint32_t bits;
        std::string_view text;
    };
    std::vector<DefaultText> defaults_;
    // One shape for each kind of record met so far, few enough to be searched one after another.
    std::vector<RecordShape> shapes_;
    // Shared, so that the model can keep the document, and the texts in it, after the reader is
    // gone.
    std::shared_ptr<pugi::xml_document> document_;
    std::vector<std::size_t> breaks_;
    bool breaks_found_ = false;
};

}  // namespace

// Turns a ConfigError into one error line and the result false, so that type does not leave this
// file. Exceptions of other types, such as one for memory running out, pass through to the caller.
bool read_config(std::span<const std::uint8_t> config, std::string_view path, StageModel& model,
                 Diagnostics& diag) {
    ConfigReader reader(config, path, diag, model.texts);
    try {
        reader.read(model);
    } catch (const ConfigError& error) {
        std::string text(path);
        text += ':';
        append_uint(text, error.line);
        text += ": ";
        text += error.what;
        diag.error(text);
        return false;
    }
    return true;
}

}  // namespace pellor::build_detail
