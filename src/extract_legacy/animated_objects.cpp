#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "extract_legacy/animation.h"
#include "extract_legacy/legacy_text.h"

namespace pellor::legacy {

namespace {

using legacy::float_line;

// Object names are scanned with a narrower limit than background names, so
// that "anim.txt" still fits the name buffer.
constexpr std::size_t OBJECT_NAME_LIMIT = 501;

float hold_value(std::span<const ChannelKey> keys) { return keys.empty() ? 0.0f : keys.back().value; }

// Each operation in single precision, as the game computes it.
float interpolate(const ChannelKey& prev, const ChannelKey& next, float time) {
    const float elapsed = time - prev.time;
    const float duration = next.time - prev.time;
    const float fraction = elapsed / duration;
    const float change = next.value - prev.value;
    const float step = change * fraction;
    return prev.value + step;
}

// sample_channel from key `next` on, every key before it having been passed
// over (a time below `time`, or not a number). Leaves `next` at the key that
// decided, so that a later, greater time can go on from there.
float sample_from(std::span<const ChannelKey> keys, float time, std::size_t& next) {
    for (; next < keys.size(); ++next) {
        const ChannelKey& key = keys[next];
        if (key.time == time) return key.value;
        if (key.time > time) return next == 0 ? key.value : interpolate(keys[next - 1], key, time);
    }
    return hold_value(keys);
}

// Object names become file names in the current directory: every byte that
// could lead elsewhere or that a file system refuses becomes '_'.
std::string animation_file_name(const std::string& object_name) {
    std::string file = object_name;
    for (char& c : file) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    }
    file += "anim.txt";
    return file;
}

class AnimatedObjectWriter {
public:
    AnimatedObjectWriter(StageStream& in, OutputSink& text, std::string_view folder, OutputOpener& outputs)
        : in_(in), text_(text), folder_(folder), outputs_(outputs), table_(std::make_unique<FrameTable>()) {}

    void record() {
        float center[3];
        for (float& c : center) c = in_.f32();
        float initial_rotation[3];
        for (float& r : initial_rotation) r = angle_units_to_degrees(in_.u16());
        in_.skip(2);
        const std::uint32_t header_offset = in_.u32();
        if (header_offset == 0) return;

        ++number_;
        const std::string name = read_name();
        const std::string file = animation_file_name(name);
        read_channels(header_offset);
        merge_times(name, file);
        resample();

        line_.clear();
        legacy::begin_line(line_, "animobj", number_, "file", 'x');
        line_ += file;
        line_ += '\n';
        legacy::begin_line(line_, "animobj", number_, "name", 'x');
        line_ += name;
        line_ += '\n';
        for (std::size_t axis = 0; axis < 3; ++axis) {
            float_line(line_, "animobj", number_, "center", "xyz"[axis], center[axis]);
        }
        line_ += '\n';
        text_.write(line_);

        write_animation_file(file, initial_rotation);
    }

private:
    // The record holds the position of a word that holds the position of
    // the name.
    std::string read_name() {
        const PositionGuard guard(in_);
        in_.seek(in_.u32());
        in_.seek(in_.u32());
        return legacy::scan_name(in_, OBJECT_NAME_LIMIT, space_runs_);
    }

    void read_channels(std::uint32_t header_offset) {
        const PositionGuard guard(in_);
        in_.seek(header_offset);
        std::array<ListRef, CHANNEL_COUNT> lists;
        for (ListRef& list : lists) list = in_.list_ref();
        const std::string what = "keyframes of animated object " + std::to_string(number_);
        for (std::size_t c = 0; c < CHANNEL_COUNT; ++c) {
            std::vector<ChannelKey>& keys = keys_[c];
            keys.clear();
            in_.walk(lists[c], layout::KEYFRAME_SIZE, what, [&](std::uint32_t) {
                in_.skip(4);  // easing
                ChannelKey key;
                key.time = in_.f32();
                key.value = in_.f32();
                keys.push_back(key);
            }, ListTest::SIGNED_COUNT);
        }
    }

    void merge_times(const std::string& name, const std::string& file) {
        FrameTable& table = *table_;
        table.clear();
        bool warned = false;
        for (const std::vector<ChannelKey>& keys : keys_) {
            for (const ChannelKey& key : keys) {
                if (merge_key_time(table, key.time) != MergeResult::TABLE_FULL || warned) continue;
                warned = true;
                in_.diagnostics().warning(std::string(in_.path()) + ": animated object " +
                                          std::to_string(number_) + " \"" + name + "\" has more than " +
                                          std::to_string(MAX_RESAMPLED_FRAMES) +
                                          " key times; the later ones are left out of " + file);
            }
        }
    }

    void resample() {
        FrameTable& table = *table_;
        for (std::size_t c = 0; c < CHANNEL_COUNT; ++c) {
            const std::span<const ChannelKey> keys = keys_[c];
            // The rows that are numbers ascend, so each one's deciding key
            // lies at or after the previous one's: one pass over the keys
            // serves the whole table. A time that is not a number passes
            // every key and gets the value that holds after the last.
            std::size_t next = 0;
            for (std::size_t r = 0; r < table.count; ++r) {
                ResampledFrame& row = table.rows[r];
                row.value[c] = std::isnan(row.time) ? hold_value(keys) : sample_from(keys, row.time, next);
            }
        }
    }

    void write_animation_file(const std::string& file, const float (&initial_rotation)[3]) {
        Diagnostics& diag = in_.diagnostics();
        std::string path(folder_);
        path += file;
        const std::unique_ptr<OutputSink> out = legacy::create_text_output(outputs_, path, diag);
        if (out == nullptr) return;
        const FrameTable& table = *table_;
        for (std::size_t r = 0; r < table.count; ++r) {
            const ResampledFrame& row = table.rows[r];
            const auto k = static_cast<std::int32_t>(r);
            line_.clear();
            float_line(line_, "frame", k, "time", 'x', row.time);
            float_line(line_, "frame", k, "pos", 'x', row.value[CHANNEL_POS_X]);
            float_line(line_, "frame", k, "pos", 'y', row.value[CHANNEL_POS_Y]);
            float_line(line_, "frame", k, "pos", 'z', row.value[CHANNEL_POS_Z]);
            float_line(line_, "frame", k, "rot", 'x', initial_rotation[0] + row.value[CHANNEL_ROT_X]);
            float_line(line_, "frame", k, "rot", 'y', initial_rotation[1] + row.value[CHANNEL_ROT_Y]);
            float_line(line_, "frame", k, "rot", 'z', initial_rotation[2] + row.value[CHANNEL_ROT_Z]);
            line_ += '\n';
            out->write(line_);
        }
        legacy::close_text_output(*out, path, diag);
    }

    StageStream& in_;
    OutputSink& text_;
    std::string_view folder_;
    OutputOpener& outputs_;
    std::unique_ptr<FrameTable> table_;
    std::array<std::vector<ChannelKey>, CHANNEL_COUNT> keys_;
    std::int32_t number_ = 0;
    std::string line_;
    legacy::SpaceRuns space_runs_;
};

}  // namespace

MergeResult merge_key_time(FrameTable& table, float time) {
    const auto first = table.rows.begin();
    const auto end = first + static_cast<std::ptrdiff_t>(table.count);
    std::size_t at = 0;
    if (!table.holds_nan && !std::isnan(time)) {
        // The first row not below the time is the one the scan would stop at.
        const auto place = std::partition_point(first, end, [time](const ResampledFrame& row) { return row.time < time; });
        if (place != end && place->time == time) return MergeResult::ALREADY_PRESENT;
        at = static_cast<std::size_t>(place - first);
    } else {
        // A row that is not a number is neither equal to nor greater than
        // any time, so the scan passes over it.
        for (; at < table.count; ++at) {
            const float row = table.rows[at].time;
            if (row == time) return MergeResult::ALREADY_PRESENT;
            if (row > time) break;
        }
    }
    if (table.count == MAX_RESAMPLED_FRAMES) return MergeResult::TABLE_FULL;
    if (std::isnan(time)) table.holds_nan = true;
    std::copy_backward(first + static_cast<std::ptrdiff_t>(at), end, end + 1);
    table.rows[at] = ResampledFrame{};
    table.rows[at].time = time;
    ++table.count;
    return MergeResult::ADDED;
}

float sample_channel(std::span<const ChannelKey> keys, float time) {
    std::size_t next = 0;
    return sample_from(keys, time, next);
}

void extract_animated_objects(StageStream& stage, OutputSink& text, ListRef objects, std::string_view folder,
                              OutputOpener& outputs) {
    AnimatedObjectWriter writer(stage, text, folder, outputs);
    stage.walk(objects, layout::ANIMATED_OBJECT_SIZE, "animated objects", [&](std::uint32_t) { writer.record(); },
               ListTest::SIGNED_COUNT);
}

}  // namespace pellor::legacy
