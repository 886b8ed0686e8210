// Reads an XML config into the model, element by element as expat meets
// them, through the tables of the config's vocabulary. The children of the
// root and of an item group may come in any order (elements of one kind keep
// theirs); a missing element or attribute takes 0 (scales 1, codes the code
// 0). Every text a value keeps is copied into the model's TextStore, so the
// model holds what is built, never the config's text.
#include <algorithm>
#include <bit>
#include <cstring>

#include "builder/config_values.h"
#include "builder/model.h"
#include "builder/names.h"
#include "builder/open_elements.h"
#include "builder/xml_events.h"

namespace pellor::build_detail {

namespace {

// The value errors of a config reported one by one; the rest are counted.
constexpr std::uint64_t MAX_VALUE_ERRORS = 20;

class ConfigReader final : public XmlEvents {
public:
    ConfigReader(std::string_view path, Diagnostics& diag, StageModel& model)
        : path_(path), diag_(diag), texts_(model.texts), model_(model), defaults_(model.texts) {}

    bool start(const char* name, const char** pairs) override {
        const Attributes attributes{pairs};
        const XmlElementId id = element_id(name);
        if (open_.empty()) {
            if (id != XML_ELEMENT_PELLOR_STAGE) {
                throw XmlRefusal{line(), "the root element is " + quoted(name) + ", not " +
                                             quoted(config_element_name(XML_ELEMENT_PELLOR_STAGE))};
            }
            check_attributes(name, attributes, {XML_ATTRIBUTE_VERSION});
            const char* version = attributes.find(XML_ATTRIBUTE_VERSION);
            if (version == nullptr || std::strcmp(version, CONFIG_VERSION) != 0) {
                warn(line(), std::string(config_element_name(id)) + " version " + quoted(version ? version : "") +
                                 " is not " + quoted(CONFIG_VERSION) + "; read as " + CONFIG_VERSION);
            }
            push(Open::ROOT, id);
            return false;
        }
        OpenElement& parent = open_.back();
        switch (parent.open) {
        case Open::ROOT: return root_child(parent, id, name, attributes);
        case Open::RECORD: return record_child(parent, id, name, attributes);
        case Open::BACKGROUND_MODEL: return background_model_child(parent, id, name, attributes);
        case Open::FOG: return fog_child(parent, id, name, attributes);
        case Open::ITEM_GROUP: return item_group_child(parent, id, name, attributes);
        case Open::COLLISION_GRID: return collision_grid_child(parent, id, name, attributes);
        case Open::ANIMATION: return animation_child(parent, id, name, attributes);
        case Open::CHANNEL: return channel_child(parent, id, name, attributes);
        case Open::TEXT:
        case Open::ATTRIBUTES: return unknown_element(name, parent);
        case Open::SKIPPED: return skip(id);
        }
        return skip(id);
    }

    void end(const Text& text) override {
        OpenElement& element = open_.back();
        if (element.open == Open::TEXT) end_text(element, text);
        if (element.open == Open::ATTRIBUTES && element.stray_text) {
            warn(line_at(element.at), "text in " + quoted(config_element_name(element.id)) + " left out");
        }
        if (element.open == Open::BACKGROUND_MODEL) {
            // The loop time and the channels share one header.
            BackgroundModel& bg = model_.background_models.items.back();
            if (bg.loop_time && !bg.animation) bg.animation = Animation{};
            if (bg.animation && !bg.loop_time) bg.loop_time = defaults_.number(ValueKind::FLOAT, 0);
        }
        open_.pop_back();
    }

    // Text beside the children of a part, or in an element left out.
    void stray_text() override {
        OpenElement& element = open_.back();
        if (element.open == Open::SKIPPED) return;
        // Told of at its end, at its line, after what is told of its
        // children.
        if (element.open == Open::ATTRIBUTES) {
            element.stray_text = true;
            return;
        }
        warn(line(), "text in " + quoted(config_element_name(element.id)) + " left out");
    }

    // The values not of their type met so far.
    std::uint64_t value_errors() const { return value_errors_; }

private:
    OpenElement& push(Open open, XmlElementId id) {
        OpenElement& element = open_.emplace_back();
        element.open = open;
        element.id = id;
        element.at = offset();
        return element;
    }

    bool skip(XmlElementId id) {
        push(Open::SKIPPED, id);
        return false;
    }

    // An element whose values were read from its attributes: text in it is
    // only warned about.
    bool read_attributes(XmlElementId id) {
        push(Open::ATTRIBUTES, id);
        return false;
    }

    // A TEXT element whose text is the value `value`.
    bool text(XmlElementId id, TextKind text_kind, Value* value, ValueKind kind = ValueKind::FLOAT,
              const CodeTable* table = nullptr) {
        OpenElement& element = push(Open::TEXT, id);
        element.text_kind = text_kind;
        element.value = value;
        element.kind = kind;
        element.table = table;
        return true;
    }

    void warn(std::uint32_t at, std::string_view what) { diag_.warning(at_line(path_, at, what)); }

    bool unknown_element(const char* name, const OpenElement& parent) {
        warn(line(), "unknown element " + quoted(name) + " in " + quoted(config_element_name(parent.id)) + " left out" +
                         did_you_mean(name, known_children(parent)));
        return skip(XML_ELEMENT_INVALID);
    }


    // A singleton child seen a second time is left out.
    bool first(OpenElement& parent, XmlElementId id) {
        const std::uint64_t bit = std::uint64_t{1} << id;
        if ((parent.seen & bit) == 0) {
            parent.seen |= bit;
            return true;
        }
        warn(line(), "second " + quoted(config_element_name(id)) + " in " + quoted(config_element_name(parent.id)) +
                         " left out");
        return false;
    }

    // Warns about every attribute not in `known`.
    void check_attributes(const char* name, const Attributes& attributes, std::initializer_list<XmlAttributeId> known) {
        for (const char** at = attributes.pairs; *at != nullptr; at += 2) {
            if (std::find(known.begin(), known.end(), attribute_id(at[0])) == known.end()) {
                unknown_attribute(at[0], name, known);
            }
        }
    }

    void unknown_attribute(const char* attribute, const char* name, std::span<const XmlAttributeId> known) {
        std::vector<std::string_view> names;
        for (const XmlAttributeId id : known) names.push_back(config_attribute_name(id));
        warn(line(), "unknown attribute " + quoted(attribute) + " of " + quoted(name) + " left out" +
                         did_you_mean(attribute, names));
    }

    Value number(std::string_view text, ValueKind kind, std::uint64_t at, std::string_view element,
                 std::string_view attribute = {}) {
        return number_value(text, kind, texts_, at, element, attribute);
    }

    static Value code(std::string_view text, const CodeTable& table, std::uint64_t at, std::string_view what) {
        return code_value_of(text, table, at, what);
    }

    // The attributes of an element named by `ids` (the first of a name
    // counts); every other attribute is warned about.
    template <std::size_t N>
    std::array<const char*, N> attributes_of(const char* name, const Attributes& attributes,
                                             const std::array<XmlAttributeId, N>& ids) {
        std::array<const char*, N> found{};
        for (const char** at = attributes.pairs; *at != nullptr; at += 2) {
            const auto known = std::find(ids.begin(), ids.end(), attribute_id(at[0]));
            if (known == ids.end()) {
                unknown_attribute(at[0], name, ids);
                continue;
            }
            const char*& slot = found[static_cast<std::size_t>(known - ids.begin())];
            if (slot == nullptr) slot = at[1];
        }
        return found;
    }

    // `element` names the element in a message.
    Value attribute_value(std::string_view element, const char* value, XmlAttributeId attribute, ValueKind kind,
                          std::uint32_t default_bits) {
        if (value != nullptr) {
            try {
                return number(value, kind, offset(), element, config_attribute_name(attribute));
            } catch (const ValueRefusal& refusal) {
                refuse(refusal);
            }
        }
        return defaults_.number(kind, default_bits);
    }

    // A value not of its type: reported (the first MAX_VALUE_ERRORS of
    // them; the rest counted) and read as missing, so that the reading
    // goes on to the next.
    void refuse(const ValueRefusal& refusal) {
        if (value_errors_++ < MAX_VALUE_ERRORS) {
            diag_.error(at_line(path_, line_at(refusal.at), refusal.what));
        } else {
            diag_.failed = true;
        }
    }

    // Messages name the element by its id's name: no strlen for every value.
    Vec3 vec3(XmlElementId id, const char* name, const Attributes& attributes, ValueKind kind, float default_value = 0) {
        static constexpr std::array<XmlAttributeId, 3> XYZ{XML_ATTRIBUTE_X, XML_ATTRIBUTE_Y, XML_ATTRIBUTE_Z};
        const auto found = attributes_of(name, attributes, XYZ);
        const std::uint32_t bits = kind == ValueKind::FLOAT ? std::bit_cast<std::uint32_t>(default_value) : 0;
        const std::string_view element = config_element_name(id);
        return {attribute_value(element, found[0], XYZ[0], kind, bits),
                attribute_value(element, found[1], XYZ[1], kind, bits),
                attribute_value(element, found[2], XYZ[2], kind, bits)};
    }

    void end_text(OpenElement& element, const Text& text) {
        try {
            read_text(element, text);
        } catch (const ValueRefusal& refusal) {
            refuse(refusal);
        }
    }

    // The value keeps its default when the text is refused.
    void read_text(OpenElement& element, const Text& text) {
        const std::string_view name = config_element_name(element.id);
        switch (element.text_kind) {
        case TextKind::NUMBER: *element.value = number(text.text, element.kind, element.at, name); break;
        case TextKind::CODE: *element.value = code(text.text, *element.table, element.at, name); break;
        case TextKind::NAME: *element.value = name_of(text); break;
        case TextKind::RECORD_NAMES: {
            Record& rec = element.list->items.back();
            const Value value = name_of(text);
            for (const std::size_t index : element.shape->name_indices) rec.values[index] = value;
            break;
        }
        }
    }

    // A name: "<name  />" (or "<name/>") is no name at all, while
    // "<name ></name>" is an empty one.
    Value name_of(const Text& text) {
        Value value;
        if (!text.text.empty()) value.set_text(texts_.keep(text.text));
        if (text.text.empty() && !text.has_children && text.empty_tag) value.set_none();
        return value;
    }

    // --- Records of the object lists and start positions.

    // A record element of `list`: the defaults first, then each child into
    // its field's values; a named record's name is its text.
    bool record(XmlElementId id, const char* name, const Attributes& attributes, List<Record>& list,
                std::span<const Step> steps) {
        const RecordShape& shape = shapes_.of(steps, defaults_);
        Record& rec = list.items.emplace_back();
        rec.source = offset() + 1;
        rec.values = model_.values.copy(shape.defaults);
        check_attributes(name, attributes, {});
        OpenElement& element = push(shape.named ? Open::TEXT : Open::RECORD, id);
        element.shape = &shape;
        element.list = &list;
        if (!shape.named) return false;
        element.text_kind = TextKind::RECORD_NAMES;
        return true;
    }

    bool record_child(OpenElement& parent, XmlElementId id, const char* name, const Attributes& attributes) {
        const RecordShape& shape = *parent.shape;
        const Field field = id < XML_ELEMENT_INVALID ? shape.fields[id] : Field::SKIP;
        if (field == Field::SKIP) return unknown_element(name, parent);
        if (!first(parent, id)) return skip(id);
        Record& rec = parent.list->items.back();
        const std::size_t index = shape.indices[id];
        Value* value = &rec.values[index];
        const auto store = [&](Vec3 values) {
            for (std::size_t i = 0; i < 3; ++i) rec.values[index + i] = std::move(values[i]);
            return read_attributes(id);
        };
        const FieldTraits& traits = field_traits(field);
        switch (traits.kind) {
        // A missing scale attribute is 1, as it is for a background model.
        case FieldKind::FLOAT3: return store(vec3(id, name, attributes, ValueKind::FLOAT, traits.missing));
        case FieldKind::ANGLE3: return store(vec3(id, name, attributes, ValueKind::ANGLE));
        case FieldKind::CODE: return element_code(id, name, attributes, *value, *traits.codes);
        case FieldKind::UINT16: return element_number(id, name, attributes, *value, ValueKind::UINT16);
        case FieldKind::WORMHOLE_NAME:
        case FieldKind::WORMHOLE_ID: return element_number(id, name, attributes, *value, ValueKind::INT32);
        default: return skip(id);
        }
    }

    // A number or a code in the element's text, with no attributes.
    bool element_number(XmlElementId id, const char* name, const Attributes& attributes, Value& into, ValueKind kind) {
        check_attributes(name, attributes, {});
        return text(id, TextKind::NUMBER, &into, kind);
    }

    bool element_code(XmlElementId id, const char* name, const Attributes& attributes, Value& into,
                      const CodeTable& table) {
        check_attributes(name, attributes, {});
        return text(id, TextKind::CODE, &into, ValueKind::FLOAT, &table);
    }

    void read_mapped(XmlElementId id, const char* name, const Attributes& attributes, std::span<const MappedField> fields,
                     std::span<Value> values) {
        read_mapped_attributes(
            MappedElement{id, name, attributes, offset()}, fields, values, defaults_, texts_,
            [&](std::string_view what) { warn(line(), what); }, [&](const ValueRefusal& refusal) { refuse(refusal); });
    }

    static bool holds(std::span<const MappedField> fields, XmlElementId id) {
        return std::any_of(fields.begin(), fields.end(), [&](const MappedField& field) { return field.element == id; });
    }

    // A child element of a mapped record that `holds` its fields: their
    // attributes now, or its text at its end.
    bool mapped_child(XmlElementId id, const char* name, const Attributes& attributes, std::span<const MappedField> fields,
                      std::span<Value> values) {
        const auto field = std::find_if(fields.begin(), fields.end(), [&](const MappedField& f) { return f.element == id; });
        if (field->attribute != XML_ATTRIBUTE_INVALID) {
            read_mapped(id, name, attributes, fields, values);
            return read_attributes(id);
        }
        check_attributes(name, attributes, {});
        Value* value = &values[static_cast<std::size_t>(field - fields.begin())];
        switch (field->kind) {
        case MappedKind::NAME: return text(id, TextKind::NAME, value);
        case MappedKind::FLOAT: return text(id, TextKind::NUMBER, value, ValueKind::FLOAT);
        case MappedKind::UINT16: return text(id, TextKind::NUMBER, value, ValueKind::UINT16);
        default: return text(id, TextKind::CODE, value, ValueKind::FLOAT, field->codes);
        }
    }

    // --- Keyframe channels.
    bool animation(XmlElementId id, const char* name, const Attributes& attributes, Animation& into,
                   std::span<const XmlElementId> channels) {
        check_attributes(name, attributes, {});
        OpenElement& element = push(Open::ANIMATION, id);
        element.animation = &into;
        element.channels = channels;
        return false;
    }

    bool animation_child(OpenElement& parent, XmlElementId id, const char* name, const Attributes& attributes) {
        const auto found = std::find(parent.channels.begin(), parent.channels.end(), id);
        if (found == parent.channels.end()) return unknown_element(name, parent);
        if (!first(parent, id)) return skip(id);
        check_attributes(name, attributes, {});
        Channel& channel = parent.animation->channels[static_cast<std::size_t>(found - parent.channels.begin())];
        channel.shown = true;
        push(Open::CHANNEL, id).channel = &channel;
        return false;
    }

    bool channel_child(OpenElement& parent, XmlElementId id, const char* name, const Attributes& attributes) {
        if (id != XML_ELEMENT_KEYFRAME) return unknown_element(name, parent);
        Keyframe key;
        read_mapped(id, name, attributes, KEYFRAME_FIELDS, key.values);
        parent.channel->items.push_back(std::move(key));
        return read_attributes(id);
    }

    // --- The sections.
    bool root_child(OpenElement& root, XmlElementId id, const char* name, const Attributes& attributes) {
        switch (id) {
        case XML_ELEMENT_START: return record(id, name, attributes, model_.starts, START_POSITION_STEPS);
        case XML_ELEMENT_FALLOUT_PLANE:
            if (!first(root, id)) return skip(id);
            read_mapped(id, name, attributes, FALLOUT_PLANE_FIELDS, model_.fallout_plane.emplace().values);
            return read_attributes(id);
        case XML_ELEMENT_BACKGROUND_MODEL: {
            check_attributes(name, attributes, {});
            BackgroundModel& bg = model_.background_models.items.emplace_back(defaults_.background_model());
            bg.source = offset() + 1;
            push(Open::BACKGROUND_MODEL, id);
            return false;
        }
        case XML_ELEMENT_FOG: {
            if (!first(root, id)) return skip(id);
            check_attributes(name, attributes, {});
            Fog& fog = model_.fog.emplace(defaults_.fog());
            fog.source = offset() + 1;
            push(Open::FOG, id);
            return false;
        }
        case XML_ELEMENT_ITEM_GROUP: return item_group(id, name, attributes);
        default: return unknown_element(name, root);
        }
    }

    bool background_model_child(OpenElement& parent, XmlElementId id, const char* name, const Attributes& attributes) {
        BackgroundModel& bg = model_.background_models.items.back();
        switch (id) {
        case XML_ELEMENT_NAME:
        case XML_ELEMENT_POSITION:
        case XML_ELEMENT_ROTATION:
        case XML_ELEMENT_SCALE:
        case XML_ELEMENT_ANIM_LOOP_TIME:
        case XML_ELEMENT_ANIM_KEYFRAMES:
            if (!first(parent, id)) return skip(id);
            break;
        default: return unknown_element(name, parent);
        }
        switch (id) {
        case XML_ELEMENT_NAME:
        case XML_ELEMENT_POSITION:
        case XML_ELEMENT_ROTATION:
        case XML_ELEMENT_SCALE: return mapped_child(id, name, attributes, BACKGROUND_MODEL_FIELDS, bg.values);
        case XML_ELEMENT_ANIM_LOOP_TIME:
            return element_number(id, name, attributes, bg.loop_time.emplace(), ValueKind::FLOAT);
        default: return animation(id, name, attributes, bg.animation.emplace(), TRANSFORM_CHANNELS);
        }
    }

    bool fog_child(OpenElement& parent, XmlElementId id, const char* name, const Attributes& attributes) {
        Fog& fog = *model_.fog;
        if (holds(FOG_FIELDS, id)) {
            if (!first(parent, id)) return skip(id);
            return mapped_child(id, name, attributes, FOG_FIELDS, fog.values);
        }
        if (id == XML_ELEMENT_ANIM_KEYFRAMES) {
            if (!first(parent, id)) return skip(id);
            return animation(id, name, attributes, fog.animation.emplace(), FOG_CHANNELS);
        }
        return unknown_element(name, parent);
    }

    bool collision_grid_child(OpenElement& parent, XmlElementId id, const char* name, const Attributes& attributes) {
        CollisionGridValues& grid = model_.item_groups.items.back().grid;
        if (std::none_of(COLLISION_GRID_FIELDS.begin(), COLLISION_GRID_FIELDS.end(),
                         [&](const MappedField& field) { return field.element == id; })) {
            return unknown_element(name, parent);
        }
        if (!first(parent, id)) return skip(id);
        read_mapped(id, name, attributes, COLLISION_GRID_FIELDS, grid.values);
        return read_attributes(id);
    }

    bool item_group(XmlElementId id, const char* name, const Attributes& attributes) {
        check_attributes(name, attributes, {});
        ItemGroup& group = model_.item_groups.items.emplace_back(defaults_.item_group());
        group.source = offset() + 1;
        push(Open::ITEM_GROUP, id);
        return false;
    }

    bool item_group_child(OpenElement& parent, XmlElementId id, const char* name, const Attributes& attributes) {
        ItemGroup& group = model_.item_groups.items.back();
        if (const ObjectList* list = find_object_list(id)) {
            return record(id, name, attributes, group.lists[static_cast<std::size_t>(list - ITEM_GROUP_LISTS.data())],
                          list->steps);
        }
        if (id != XML_ELEMENT_ANIM_KEYFRAMES && id != XML_ELEMENT_COLLISION_GRID && !holds(ITEM_GROUP_FIELDS, id)) {
            return unknown_element(name, parent);
        }
        if (!first(parent, id)) return skip(id);
        if (id == XML_ELEMENT_ANIM_KEYFRAMES) {
            return animation(id, name, attributes, group.animation.emplace(), TRANSFORM_CHANNELS);
        }
        if (id == XML_ELEMENT_COLLISION_GRID) {
            check_attributes(name, attributes, {});
            push(Open::COLLISION_GRID, id);
            return false;
        }
        return mapped_child(id, name, attributes, ITEM_GROUP_FIELDS, group.values);
    }

    std::string_view path_;
    Diagnostics& diag_;
    TextStore& texts_;
    StageModel& model_;
    std::vector<OpenElement> open_;
    DefaultValues defaults_;
    RecordShapes shapes_;
    std::uint64_t value_errors_ = 0;
};

}  // namespace

bool read_config(std::span<const std::uint8_t> config, std::string_view path, StageModel& model, Diagnostics& diag,
                 const std::function<void(std::size_t)>& read_up_to) {
    ConfigReader reader(path, diag, model);
    XmlRefusal refusal;
    const bool read = read_xml(config, reader, refusal, read_up_to);
    if (reader.value_errors() > MAX_VALUE_ERRORS) {
        std::string more = "... and ";
        more += std::to_string(reader.value_errors() - MAX_VALUE_ERRORS);
        more += reader.value_errors() - MAX_VALUE_ERRORS == 1 ? " more error" : " more errors";
        diag.error(std::string(path) + ": " + more);
    }
    if (!read) diag.error(at_line(path, refusal.line, refusal.what));
    return read && reader.value_errors() == 0;
}

}  // namespace pellor::build_detail
