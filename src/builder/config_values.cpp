// The trimmed texts, message words, defaults and record shapes of the config
// reader.
#include "builder/config_values.h"

#include <algorithm>
#include <bit>

#include "builder/xml_events.h"

namespace pellor::build_detail {

namespace {

bool trimmed_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string_view trim_blanks(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && trimmed_char(text[first])) ++first;
    while (last > first && trimmed_char(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::string code_texts(const CodeTable& table) {
    std::string out;
    for (std::size_t i = 0; i < table.codes.size(); ++i) {
        if (i > 0) out += i + 1 == table.codes.size() ? " or " : ", ";
        out += table.codes[i].text;
    }
    return out;
}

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

namespace {

// "<element>" or "<element> <attribute>", the start of a refusal.
std::string value_name(std::string_view element, std::string_view attribute) {
    std::string what(element);
    if (!attribute.empty()) {
        what += ' ';
        what += attribute;
    }
    return what;
}

}  // namespace

Value number_value(std::string_view text, ValueKind kind, TextStore& texts, std::uint64_t at,
                   std::string_view element, std::string_view attribute) {
    const std::string_view trimmed = trim(text);
    const std::optional<std::uint32_t> bits = value_bits(kind, trimmed);
    if (!bits) {
        throw ValueRefusal{at, value_name(element, attribute) + " " + quoted(trimmed) + " " +
                                   (value_past_range(kind, trimmed) ? "is out of range" : kind_words(kind))};
    }
    return Value{texts.keep(trimmed), *bits};
}

Value code_value_of(std::string_view text, const CodeTable& table, std::uint64_t at, std::string_view element,
                    std::string_view attribute) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return code_value(table, table.unnamed);
    const std::optional<std::uint32_t> value = table.value(trimmed);
    if (!value) {
        throw ValueRefusal{at, value_name(element, attribute) + " " + quoted(trimmed) + " names no " +
                                   std::string(table.name) + " (" + code_texts(table) + ")"};
    }
    return code_value(table, *value);
}

static_assert(COLLISION_GRID_FIELDS.size() <= MAX_MAPPED_FIELDS && FALLOUT_PLANE_FIELDS.size() <= MAX_MAPPED_FIELDS &&
              KEYFRAME_FIELDS.size() <= MAX_MAPPED_FIELDS && FOG_FIELDS.size() <= MAX_MAPPED_FIELDS &&
              BACKGROUND_MODEL_FIELDS.size() <= MAX_MAPPED_FIELDS && ITEM_GROUP_FIELDS.size() <= MAX_MAPPED_FIELDS);

void read_mapped_attributes(const MappedElement& element, std::span<const MappedField> fields, std::span<Value> values,
                            DefaultValues& defaults, TextStore& texts,
                            const std::function<void(std::string_view)>& warn,
                            const std::function<void(const ValueRefusal&)>& refuse) {
    const auto held = [&](const MappedField& field) { return field.element == element.id; };
    // Each attribute's name is looked up once: the value of the first of a
    // name goes to its field.
    std::array<const char*, MAX_MAPPED_FIELDS> given{};
    for (const char** at = element.attributes.pairs; *at != nullptr; at += 2) {
        const XmlAttributeId attribute = attribute_id(at[0]);
        const auto its_field = std::find_if(fields.begin(), fields.end(), [&](const MappedField& f) {
            return held(f) && f.attribute == attribute;
        });
        if (its_field != fields.end()) {
            const char*& slot = given[static_cast<std::size_t>(its_field - fields.begin())];
            if (slot == nullptr) slot = at[1];
        } else {
            std::vector<std::string_view> known;
            for (const MappedField& field : fields) {
                if (held(field)) known.push_back(config_attribute_name(field.attribute));
            }
            warn("unknown attribute " + quoted(at[0]) + " of " + quoted(element.name) + " left out" +
                 did_you_mean(at[0], known));
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const MappedField& field = fields[i];
        if (!held(field)) continue;
        const char* text = given[i];
        const std::string_view attribute = config_attribute_name(field.attribute);
        try {
            if (text == nullptr) {
                values[i] = defaults.mapped(field);
            } else if (field.kind == MappedKind::CODE32 || field.kind == MappedKind::CODE8) {
                values[i] = code_value_of(text, *field.codes, element.at, config_element_name(element.id), attribute);
            } else {
                const ValueKind kind = field.kind == MappedKind::FLOAT       ? ValueKind::FLOAT
                                       : field.kind == MappedKind::ANGLE     ? ValueKind::ANGLE
                                       : field.kind == MappedKind::RAW_ANGLE ? ValueKind::RAW_ANGLE
                                                                             : ValueKind::COUNT;
                values[i] = number_value(text, kind, texts, element.at, config_element_name(element.id), attribute);
            }
        } catch (const ValueRefusal& refusal) {
            // Reported, and read as missing: the reading goes on.
            refuse(refusal);
            values[i] = defaults.mapped(field);
        }
    }
}

Value DefaultValues::number(ValueKind kind, std::uint32_t bits) {
    for (const DefaultText& known : known_) {
        if (known.kind == kind && known.bits == bits) return Value{known.text, bits};
    }
    known_.push_back({kind, bits, texts_.keep(value_text(kind, bits))});
    return Value{known_.back().text, bits};
}

Vec3 DefaultValues::vec3(ValueKind kind, float value) {
    const std::uint32_t bits = kind == ValueKind::FLOAT ? std::bit_cast<std::uint32_t>(value) : 0;
    return {number(kind, bits), number(kind, bits), number(kind, bits)};
}

Value DefaultValues::mapped(const MappedField& field) {
    switch (field.kind) {
    case MappedKind::FLOAT: return number(ValueKind::FLOAT, field.missing);
    case MappedKind::COUNT: return number(ValueKind::COUNT, field.missing);
    case MappedKind::ANGLE: return number(ValueKind::ANGLE, field.missing);
    case MappedKind::RAW_ANGLE: return number(ValueKind::RAW_ANGLE, field.missing);
    case MappedKind::UINT16: return number(ValueKind::UINT16, field.missing);
    case MappedKind::NAME: {
        // No name at all (offset 0), not an empty one.
        Value none;
        none.set_none();
        return none;
    }
    case MappedKind::CODE32:
    case MappedKind::CODE16:
    case MappedKind::CODE_LOW16:
    case MappedKind::CODE8: break;
    }
    return code_value(*field.codes, field.missing);
}

BackgroundModel DefaultValues::background_model() {
    BackgroundModel bg;
    for (std::size_t i = 0; i < BACKGROUND_MODEL_FIELDS.size(); ++i) bg.values[i] = mapped(BACKGROUND_MODEL_FIELDS[i]);
    return bg;
}

Fog DefaultValues::fog() {
    Fog fog;
    for (std::size_t i = 0; i < FOG_FIELDS.size(); ++i) fog.values[i] = mapped(FOG_FIELDS[i]);
    return fog;
}

ItemGroup DefaultValues::item_group() {
    ItemGroup group;
    for (std::size_t i = 0; i < ITEM_GROUP_FIELDS.size(); ++i) group.values[i] = mapped(ITEM_GROUP_FIELDS[i]);
    for (std::size_t i = 0; i < COLLISION_GRID_FIELDS.size(); ++i) group.grid.values[i] = mapped(COLLISION_GRID_FIELDS[i]);
    return group;
}

const RecordShape& RecordShapes::of(std::span<const Step> steps, DefaultValues& defaults) {
    for (const RecordShape& shape : shapes_) {
        if (shape.steps == steps.data()) return shape;
    }
    RecordShape& shape = shapes_.emplace_back();
    shape.steps = steps.data();
    shape.fields.fill(Field::SKIP);
    std::vector<Value>& values = shape.defaults;
    values.reserve(value_count(steps));
    for (const Step& step : steps) {
        const std::size_t index = values.size();
        const FieldTraits& traits = field_traits(step.field);
        switch (traits.kind) {
        case FieldKind::FLOAT3:
            for (Value& v : defaults.vec3(ValueKind::FLOAT, traits.missing)) values.push_back(std::move(v));
            break;
        case FieldKind::ANGLE3:
            for (Value& v : defaults.vec3(ValueKind::ANGLE)) values.push_back(std::move(v));
            break;
        case FieldKind::NONE: break;
        case FieldKind::CODE: values.push_back(code_value(*traits.codes, 0)); break;
        case FieldKind::UINT16: values.push_back(defaults.number(ValueKind::UINT16, 0)); break;
        case FieldKind::NAME:
        case FieldKind::LEVEL_MODEL_NAME:
            shape.named = true;
            shape.name_indices.push_back(index);
            values.emplace_back();
            break;
        case FieldKind::WORMHOLE_NAME: {
            Value none;
            none.set_none();
            values.push_back(std::move(none));
            break;
        }
        case FieldKind::WORMHOLE_ID: values.push_back(defaults.number(ValueKind::INT32, 0)); break;
        }
        // The first step of an element's kind takes its values.
        const XmlElementId id = traits.element;
        if (id < XML_ELEMENT_INVALID && shape.fields[id] == Field::SKIP) {
            shape.fields[id] = step.field;
            shape.indices[id] = index;
        }
    }
    return shape;
}

}  // namespace pellor::build_detail
