// The elements the config reader holds open while it reads: what each is to
// the reader, where its values go, and the names of the elements it may hold.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "builder/config_values.h"
#include "builder/model.h"

namespace pellor::build_detail {

// What an open element is to the reader.
enum class Open : std::uint8_t {
    ROOT,
    RECORD,            // an object record or a start position
    BACKGROUND_MODEL,
    FOG,
    ITEM_GROUP,
    COLLISION_GRID,
    ANIMATION,         // animKeyframes: its channels
    CHANNEL,           // one channel: its keyframes
    TEXT,              // a value in the element's text
    ATTRIBUTES,        // values in the element's attributes: its text and children are warned about
    SKIPPED,           // left out, or its children are not looked at
};

// Where the text of a TEXT element goes.
enum class TextKind : std::uint8_t { NUMBER, CODE, NAME, RECORD_NAMES };

static_assert(XML_ELEMENT_INVALID <= 64, "a bit for each element id");

// An element open in the reader.
struct OpenElement {
    Open open;
    XmlElementId id;
    std::uint64_t at = 0;  // the byte its start tag starts at
    // The singleton children seen, a bit for each id.
    std::uint64_t seen = 0;
    // ATTRIBUTES: text other than white space was met in it.
    bool stray_text = false;
    // TEXT: where the text goes, and as what.
    TextKind text_kind = TextKind::NUMBER;
    ValueKind kind = ValueKind::FLOAT;
    Value* value = nullptr;
    const CodeTable* table = nullptr;
    // RECORD: its shape and its list. ANIMATION: the channels.
    const RecordShape* shape = nullptr;
    List<Record>* list = nullptr;
    std::span<const XmlElementId> channels;
    Animation* animation = nullptr;
    Channel* channel = nullptr;
};

// The names of the elements `parent` may hold, for the hint of a warning
// about one it may not.
std::vector<std::string_view> known_children(const OpenElement& parent);

}  // namespace pellor::build_detail
