// The names each open element of a config may hold.
#include "builder/open_elements.h"

#include <algorithm>

namespace pellor::build_detail {

// Collects the names in the order the cases add them, each once. That order matters when the
// result goes to did_you_mean, which keeps the first of several equally near names because a later
// one must need strictly fewer edits to replace it.
std::vector<std::string_view> known_children(const OpenElement& parent) {
    std::vector<std::string_view> names;
    const auto add = [&](XmlElementId id) {
        const std::string_view name = config_element_name(id);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    const auto add_fields = [&](std::span<const MappedField> fields) {
        for (const MappedField& field : fields) add(field.element);
    };
    switch (parent.open) {
    case Open::ROOT:
        for (const XmlElementId id : {XML_ELEMENT_START, XML_ELEMENT_FALLOUT_PLANE, XML_ELEMENT_BACKGROUND_MODEL,
                                      XML_ELEMENT_FOG, XML_ELEMENT_ITEM_GROUP}) {
            add(id);
        }
        break;
    case Open::RECORD:
        // A RECORD must have its shape set, as it is read here without a null check. The shape has
        // an entry for each element id, and SKIP marks those the record does not take.
        for (std::size_t id = 0; id < XML_ELEMENT_INVALID; ++id) {
            if (parent.shape->fields[id] != Field::SKIP) add(static_cast<XmlElementId>(id));
        }
        break;
    case Open::BACKGROUND_MODEL:
        add_fields(BACKGROUND_MODEL_FIELDS);
        add(XML_ELEMENT_ANIM_LOOP_TIME);
        add(XML_ELEMENT_ANIM_KEYFRAMES);
        break;
    case Open::FOG:
        add_fields(FOG_FIELDS);
        add(XML_ELEMENT_ANIM_KEYFRAMES);
        break;
    case Open::ITEM_GROUP:
        for (const ObjectList& list : ITEM_GROUP_LISTS) add(list.element);
        add_fields(ITEM_GROUP_FIELDS);
        add(XML_ELEMENT_ANIM_KEYFRAMES);
        add(XML_ELEMENT_COLLISION_GRID);
        break;
    case Open::COLLISION_GRID: add_fields(COLLISION_GRID_FIELDS); break;
    case Open::ANIMATION:
        // The channels come from the open element itself, so an empty span gives no names.
        for (const XmlElementId id : parent.channels) add(id);
        break;
    case Open::CHANNEL: add(XML_ELEMENT_KEYFRAME); break;
    // TEXT, ATTRIBUTES and SKIPPED elements give an empty list, for which did_you_mean returns no
    // hint.
    default: break;
    }
    return names;
}

}  // namespace pellor::build_detail
