/*
 * Writes keys as fixed-size stage records, padding after each value; an empty span just returns
 * the current size.
 */
#include "stage_builder.h"

namespace pellor {

std::uint32_t add_keys(StageBuilder& b, std::span<const KeyFields> keys) {
    const std::uint32_t first = b.size();
    for (const KeyFields& key : keys) {
        b.record().u32(key.easing).f32(key.time).f32(key.value).pad(layout::KEYFRAME_SIZE - layout::keyframe::VALUE - 4);
    }
    return first;
}

}  // namespace pellor
