// What the config reader makes its values of: the trimmed texts, the words
// of its messages, the defaults of missing elements and attributes, and the
// shape each kind of record starts from.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builder/model.h"
#include "builder/names.h"
#include "builder/xml_events.h"

namespace pellor::build_detail {

// The text without the white space XML puts around it (' ', '\t', '\r',
// '\n'). Called on every value, which mostly has none.
std::string_view trim_blanks(std::string_view text);
inline std::string_view trim(std::string_view text) {
    const auto blank_or_lower = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    if (!text.empty() && !blank_or_lower(text.front()) && !blank_or_lower(text.back())) return text;
    return trim_blanks(text);
}
// The texts of `table` in value order, for messages: "blue, green or red".
std::string code_texts(const CodeTable& table);
// What a text that is not of `kind` is called in a message.
const char* kind_words(ValueKind kind);

// The value of `kind` that `text` gives, its trimmed text kept in `texts`;
// else the ValueRefusal at `at` (a byte of the config), naming `element`
// (and `attribute`, for a value in one).
Value number_value(std::string_view text, ValueKind kind, TextStore& texts, std::uint64_t at,
                   std::string_view element, std::string_view attribute = {});
// The code of `table` that `text` names (an empty text: the table's
// unnamed code); else the ValueRefusal at `at`, naming `element` (and
// `attribute`, for a code in one).
Value code_value_of(std::string_view text, const CodeTable& table, std::uint64_t at, std::string_view element,
                    std::string_view attribute = {});

// The attributes of a start tag as expat gives them: name, value pairs
// ending with a null.
struct Attributes {
    const char** pairs;

    // The value of the first attribute named `id`; null for none.
    const char* find(XmlAttributeId id) const {
        for (const char** at = pairs; *at != nullptr; at += 2) {
            if (attribute_id(at[0]) == id) return at[1];
        }
        return nullptr;
    }
};

class DefaultValues;

// An element of a mapped record, at its start tag.
struct MappedElement {
    XmlElementId id;
    const char* name;
    const Attributes& attributes;
    std::uint64_t at;  // the byte its start tag starts at
};

// The fields of `fields` that `element` holds, from its attributes (a
// missing one takes the mapping's value), into `values` (one per field);
// every other attribute is warned about first, through `warn`. A value not
// of its type goes to `refuse` and is read as missing.
inline constexpr std::size_t MAX_MAPPED_FIELDS = 16;  // the most fields of a mapping
void read_mapped_attributes(const MappedElement& element, std::span<const MappedField> fields, std::span<Value> values,
                            DefaultValues& defaults, TextStore& texts,
                            const std::function<void(std::string_view)>& warn,
                            const std::function<void(const ValueRefusal&)>& refuse);

// The values of missing elements and attributes. Every record starts from
// these, so their few texts are made once.
class DefaultValues {
public:
    explicit DefaultValues(TextStore& texts) : texts_(texts) {}
    Value number(ValueKind kind, std::uint32_t bits);
    // Three of `value` (a float's, for FLOAT; 0 for the angle kinds).
    Vec3 vec3(ValueKind kind, float value = 0);
    // A field of a mapping that the config does not give.
    Value mapped(const MappedField& field);
    // The parts as a config without any of their children gives them.
    BackgroundModel background_model();
    Fog fog();
    ItemGroup item_group();

private:
    struct DefaultText {
        ValueKind kind;
        std::uint32_t bits;
        std::string_view text;
    };
    TextStore& texts_;
    std::vector<DefaultText> known_;
};

// What every record of one kind starts from: the values of a record
// without children, and where each child element's values go. Made once
// per kind, on its first record.
struct RecordShape {
    const Step* steps = nullptr;
    std::vector<Value> defaults;
    bool named = false;
    std::vector<std::size_t> name_indices;
    // For each element id: the field its element fills (SKIP for none)
    // and the index of its first value.
    std::array<Field, XML_ELEMENT_INVALID> fields{};
    std::array<std::size_t, XML_ELEMENT_INVALID> indices{};
};

// The shapes of the kinds met so far, made on each kind's first record; a
// shape stays where it is while records point at it.
class RecordShapes {
public:
    const RecordShape& of(std::span<const Step> steps, DefaultValues& defaults);

private:
    std::deque<RecordShape> shapes_;
};

}  // namespace pellor::build_detail
