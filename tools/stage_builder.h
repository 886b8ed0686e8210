// Lays out stage files from field values, in either byte order, so that tests,
// examples, benchmarks and fuzz seeds can describe a file in a few lines. The
// writer is the tool's own (StageWriter in stage/stage.h); this adds the
// keyframe helper the tests share.
//
//   StageBuilder b(STAGE_FORMAT_NEW_BE);
//   std::uint32_t start = b.record().vec3(0, 2.75f, 14).angles(0, 32768, 0).u16(0).offset();
//   b.put_u32(0x10, start);
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "stage/stage.h"

namespace pellor {

using StageBuilder = StageWriter;

// One keyframe: its easing code, time and value.
struct KeyFields {
    std::uint32_t easing = 1;
    float time = 0;
    float value = 0;
};

// Appends keyframe records back to back; returns the offset of the first.
std::uint32_t add_keys(StageBuilder& b, std::span<const KeyFields> keys);
inline std::uint32_t add_keys(StageBuilder& b, std::initializer_list<KeyFields> keys) {
    return add_keys(b, std::span<const KeyFields>(keys.begin(), keys.size()));
}

}  // namespace pellor
