// The animated objects of old-format files: the resampling of their keyframe
// channels and their animation files. Used by the legacy config and by the
// tests of the resampling rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "output/output.h"
#include "stage/stage.h"

namespace pellor::legacy {

// The six keyframe channels of an animation header, in file order.
enum AnimationChannel : std::size_t {
    CHANNEL_ROT_X,
    CHANNEL_ROT_Y,
    CHANNEL_ROT_Z,
    CHANNEL_POS_X,
    CHANNEL_POS_Y,
    CHANNEL_POS_Z,
    CHANNEL_COUNT,
};

// The time and value of one key; the other fields of a key are not used here.
struct ChannelKey {
    float time = 0.0f;
    float value = 0.0f;
};

inline constexpr std::size_t MAX_RESAMPLED_FRAMES = 4096;

// One row of a resampled animation: a time and each channel's value there
// (rotations without the object's initial rotation).
struct ResampledFrame {
    float time = 0.0f;
    std::array<float, CHANNEL_COUNT> value{};
};

// The rows of one animation, kept in ascending order of time with no two rows
// of equal time (a time that is not a number goes at the end). Emptied for
// each object and reused, so nothing is allocated per object.
struct FrameTable {
    std::array<ResampledFrame, MAX_RESAMPLED_FRAMES> rows;
    std::size_t count = 0;
    // Whether a row's time is not a number; until then the rows are sorted
    // throughout and a new time's place can be found by bisection.
    bool holds_nan = false;

    void clear() {
        count = 0;
        holds_nan = false;
    }
};

enum class MergeResult {
    ADDED,
    ALREADY_PRESENT,
    TABLE_FULL,  // a new time, left out because the table has no free row
};

// Inserts `time` before the first row with a greater time, unless a row of
// the same time comes first (exact comparison: 0.0 and -0.0 are one time).
// A time that is not a number compares with nothing and is always appended.
MergeResult merge_key_time(FrameTable& table, float time);

// The value of a channel at `time`, keys taken in file order: an equal key
// gives its value; the first greater key gives the linear interpolation from
// the key before it, or its own value when it is the first key; past the last
// key, the last key's value holds; a channel without keys gives 0.
float sample_channel(std::span<const ChannelKey> keys, float time);

// Writes the animobj lines of the animated-object records of `objects` (a
// signed count) into `text`, and each object's animation file, named after
// the object, through `outputs` into `folder` (empty, or ending in a
// separator). The text names each file without the folder, as the game
// looks it up.
void extract_animated_objects(StageStream& stage, OutputSink& text, ListRef objects, std::string_view folder,
                              OutputOpener& outputs);

}  // namespace pellor::legacy
