// Builders for the records that the legacy text config and the animated
// objects read, on top of StageBuilder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "extract_legacy/animation.h"
#include "stage_builder.h"

namespace pellor::test {

// Where the header words that move between the formats lie.
struct LegacyHeaderPlaces {
    std::uint32_t bumpers, jamabars, bananas, background_models;
};

inline LegacyHeaderPlaces legacy_places(StageFormat format) {
    namespace old_header = layout::old_header;
    namespace new_header = layout::header;
    if (format == STAGE_FORMAT_OLD) {
        return {old_header::BUMPERS, old_header::JAMABARS, old_header::BANANAS, old_header::BACKGROUND_MODELS};
    }
    return {new_header::BUMPERS, new_header::JAMABARS, new_header::BANANAS, new_header::BACKGROUND_MODELS};
}

// Keyframe records of linear keys; returns the offset of the first.
inline std::uint32_t add_keys(StageBuilder& b, const std::vector<legacy::ChannelKey>& keys) {
    std::vector<KeyFields> fields;
    for (const legacy::ChannelKey& key : keys) fields.push_back({1, key.time, key.value});
    return pellor::add_keys(b, fields);
}

using Channels = std::array<std::vector<legacy::ChannelKey>, legacy::CHANNEL_COUNT>;

struct AnimatedObjectFields {
    float center[3] = {0, 0, 0};
    std::uint16_t rotation[3] = {0, 0, 0};
    bool animated = true;
    std::string name;
    Channels channels;
};

// Lays out the keys, names and animation headers of `objects`, then their
// table, and points the old-format header at it.
inline void add_animated_objects(StageBuilder& b, const std::vector<AnimatedObjectFields>& objects) {
    std::vector<std::uint32_t> headers, name_pointers;
    for (const AnimatedObjectFields& object : objects) {
        std::array<std::uint32_t, legacy::CHANNEL_COUNT> key_offsets{};
        for (std::size_t c = 0; c < legacy::CHANNEL_COUNT; ++c) key_offsets[c] = add_keys(b, object.channels[c]);
        const std::uint32_t name = b.add_string(object.name);
        b.align(4);
        name_pointers.push_back(b.record().u32(name).offset());
        RecordWriter header = b.record();
        for (std::size_t c = 0; c < legacy::CHANNEL_COUNT; ++c) {
            header.list(static_cast<std::uint32_t>(object.channels[c].size()), key_offsets[c]);
        }
        headers.push_back(object.animated ? header.offset() : 0);
    }
    const std::uint32_t table = b.size();
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const AnimatedObjectFields& o = objects[i];
        b.record()
            .vec3(o.center[0], o.center[1], o.center[2])
            .angles(o.rotation[0], o.rotation[1], o.rotation[2])
            .u16(0xEEEE)
            .u32(headers[i])
            .u32(name_pointers[i])
            .pad(168);
    }
    b.put_list(layout::old_header::ANIMATED_OBJECTS, static_cast<std::uint32_t>(objects.size()), table);
}

}  // namespace pellor::test
