// The regions of the base: every byte range a part of its model reaches.
#include "builder/base_regions.h"

#include <algorithm>

namespace pellor::build_detail {

// Notes the byte range of each part met in a walk of the base's model, then finds the ranges that
// another part also reaches. RegionNotes::note() adds the ranges, reading again from the bytes the
// offsets that the model holds only as text, and settle() runs after the last of them, because it
// compares neighbours in sorted order. A list or name used twice is added twice, so its two equal
// ranges overlap and count as shared. exclusive() looks for the exact begin and end, so it must be
// asked with the size that was noted here.
void BaseRegions::settle() {
    std::sort(regions_.begin(), regions_.end());
    std::uint64_t reach = 0;
    for (std::size_t i = 0; i < regions_.size(); ++i) {
        const Region& r = regions_[i];
        // `reach` is the furthest end so far, not just that of the range before. Of [0, 10), [4,
        // 6) and [7, 9) the last does not touch the second, but 7 is less than 10, so it is shared
        // too. Looking ahead, the next range is enough: if it begins at or past r.end, so do all
        // later ones.
        const bool overlaps_before = i > 0 && r.begin < reach;
        const bool overlaps_after = i + 1 < regions_.size() && regions_[i + 1].begin < r.end;
        if (overlaps_before || overlaps_after) shared_.emplace(key(r.begin, r.end), true);
        reach = std::max(reach, r.end);
    }
}

std::optional<std::uint32_t> base_name_length(std::span<const std::uint8_t> bytes, std::uint32_t offset) {
    // An empty name has the length 0. No value means that there is no name, or that no end was
    // found within the limit.
    if (offset == 0) return std::nullopt;
    const StageName name = stage_name_at(bytes, offset, layout::NAME_MAX_BYTES + 1);
    if (!name.terminated) return std::nullopt;
    return static_cast<std::uint32_t>(name.text.size());
}

namespace {

// One walk of the base's model, noting the bytes of each part.
class RegionNotes {
public:
    RegionNotes(std::span<const std::uint8_t> bytes, ByteReaders readers)
        : bytes_(bytes), cursor_(bytes), readers_(readers) {}

    BaseRegions note(const StageModel& b) {
        // The header: a list at offset 0 (a keyframe channel may be one) is
        // never rewritten in place.
        regions_.add(0, layout::header::SIZE);
        note_list(b.starts.place, layout::START_SIZE);
        if (b.fallout_offset != 0) regions_.add(b.fallout_offset, layout::FALLOUT_PLANE_SIZE);
        note_list(b.background_models.place, layout::BACKGROUND_MODEL_SIZE);
        for (const BackgroundModel& m : b.background_models.items) {
            note_name(u32(m.at + layout::background_model::NAME));
            note_animation(m.animation, layout::background_animation::SIZE);
        }
        if (b.fog) {
            regions_.add(b.fog->base_offset, layout::fog::SIZE);
            note_animation(b.fog->animation, layout::FOG_ANIMATION_HEADER_SIZE);
        }
        note_list(b.item_groups.place, layout::ITEM_GROUP_SIZE);
        for (const ItemGroup& g : b.item_groups.items) {
            note_animation(g.animation, layout::ANIMATION_HEADER_SIZE);
            for (std::size_t i = 0; i < ITEM_GROUP_LISTS.size(); ++i) {
                note_records(g.lists[i], ITEM_GROUP_LISTS[i]);
            }
        }
        regions_.settle();
        // The regions are moved out, so a RegionNotes serves for one walk only.
        return std::move(regions_);
    }

private:
    std::uint32_t u32(std::uint64_t offset) {
        cursor_.seek(offset);
        return readers_.read_u32(cursor_);
    }

    void note_list(const Place& place, std::uint32_t size) {
        // The range covers every record that starts in the file, also those the config does not
        // reach and the model has no items for.
        if (place.in_base && place.count != 0) regions_.add(place.ref.offset, place.count * size);
    }

    void note_name(std::uint32_t offset) {
        // Leaving out offsets at or past the end also keeps the subtraction below from wrapping
        // around.
        if (offset == 0 || offset >= bytes_.size()) return;
        // A longer name, as far as the config shows it and one byte more.
        const std::optional<std::uint32_t> length = base_name_length(bytes_, offset);
        // The byte more is the terminator: a name of 4 bytes takes up 5.
        regions_.add(offset, length ? *length + 1
                                    : std::min<std::uint64_t>(layout::NAME_MAX_BYTES + 1, bytes_.size() - offset));
    }

    void note_animation(const std::optional<Animation>& anim, std::uint32_t header_size) {
        if (!anim) return;
        regions_.add(anim->base_offset, header_size);
        for (const Channel& channel : anim->channels) note_list(channel.place, layout::KEYFRAME_SIZE);
    }

    void note_records(const List<Record>& list, const ObjectList& kind) {
        const std::uint32_t size = kind.record_size;
        note_list(list.place, size);
        for (std::size_t i = 0; i < list.items.size(); ++i) {
            const std::uint64_t at = list.place.ref.offset + std::uint64_t{size} * i;
            std::uint32_t pos = 0;
            for (const Step& step : kind.steps) {
                if (step.field == Field::NAME) {
                    note_name(u32(at + pos));
                } else if (step.field == Field::LEVEL_MODEL_NAME) {
                    const LevelModelWords entry =
                        follow_level_model(u32(at + pos), [&](std::uint64_t offset) { return u32(offset); });
                    regions_.add(entry.record, layout::level_model::RECORD_SIZE);
                    regions_.add(entry.header, layout::level_model::HEADER_SIZE);
                    note_name(entry.name);
                }
                // Added for every kind of step, since `pos` has to be the offset of the next field
                // within the record even when this one names nothing.
                pos += step_size(step);
            }
        }
    }

    std::span<const std::uint8_t> bytes_;
    ByteCursor cursor_;
    ByteReaders readers_;
    BaseRegions regions_;
};

}  // namespace

BaseRegions base_regions(const StageModel& base, std::span<const std::uint8_t> bytes, ByteReaders readers) {
    return RegionNotes(bytes, readers).note(base);
}

}  // namespace pellor::build_detail
