// The layout's machinery: the words of the base and of the output, lists
// placed in place or anew, names and level-model entries. The sections that
// use it (records, start positions, background models, fog, item groups)
// are in layout.cpp.
//
// Each value whose text is the text of the base's value at the same place
// keeps the base's bits. Each list (records, keyframes, names, animation
// headers) is kept where it is when nothing in it changed; rewritten in place
// when it keeps its length and nothing else in the base reaches its bytes;
// otherwise laid out anew at the end of the file, starting from a copy of the
// base's records of the same index, its old place left as it was. So a list
// several item groups share stays shared while none of them changes it.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <map>
#include <optional>
#include <type_traits>

#include "builder/base_regions.h"
#include "builder/collision_part.h"
#include "builder/model.h"
#include "builder/same_text.h"
#include "builder/wormholes.h"

namespace pellor::build_detail {

// Thrown when the stage would pass its size bound.
struct TooLarge {
    std::uint64_t source;
};
// Thrown when an item group's collision cannot be laid out (reported).
struct CollisionFailed {};

// A member of the layout set for a scope, and what it was restored after.
template <class T>
class Setting {
public:
    Setting(T& member, T value) : member_(member), was_(member) { member = value; }
    ~Setting() { member_ = was_; }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    T& member_;
    T was_;
};

class Layout {
private:
    static constexpr std::uint32_t HEADER_SIZE = layout::header::SIZE;
    static constexpr std::uint32_t LEVEL_MODEL_RECORD_SIZE = layout::level_model::RECORD_SIZE;
    static constexpr std::uint32_t LEVEL_MODEL_HEADER_SIZE = layout::level_model::HEADER_SIZE;
    static constexpr std::uint32_t TRANSFORM_HEADER_SIZE = layout::ANIMATION_HEADER_SIZE;
    static constexpr std::uint32_t FOG_HEADER_SIZE = layout::FOG_ANIMATION_HEADER_SIZE;
    static constexpr std::uint32_t BACKGROUND_HEADER_SIZE = layout::background_animation::SIZE;
    static constexpr std::uint32_t FOG_RECORD_SIZE = layout::fog::SIZE;

public:
    Layout(const StageModel& config, const StageModel* base, std::span<const std::uint8_t> base_bytes,
           bool big_endian, const StageBound& bound, const CollisionSource& collision, BaseReach& reach)
        : collision_(base_bytes, big_endian ? BIG_ENDIAN_READERS : LITTLE_ENDIAN_READERS, collision, bound, reach),
          max_size_(bound.size),
          config_(config),
          base_(base),
          base_bytes_(base_bytes),
          base_cursor_(base_bytes),
          readers_(big_endian ? BIG_ENDIAN_READERS : LITTLE_ENDIAN_READERS),
          out_(base != nullptr ? StageWriter(std::vector<std::uint8_t>(base_bytes.begin(), base_bytes.end()), big_endian)
                               : StageWriter(STAGE_FORMAT_NEW_BE, HEADER_SIZE)),
          reach_(reach) {
        if (base_ != nullptr) regions_ = base_regions(*base_, base_bytes_, readers_);
        if (base_ != nullptr) runs_ = WormholeRuns(*base_);
        if (base_ != nullptr && base_bytes_.size() < HEADER_SIZE) header_anew();
    }

    std::vector<std::uint8_t> lay_out() {
        lay_out_starts();
        put_list_ref(layout::header::BACKGROUND_MODELS,
                     place_list(config_.background_models, base_ ? &base_->background_models : nullptr,
                                layout::BACKGROUND_MODEL_SIZE, "backgroundModel list",
                                [&](std::uint32_t at, const BackgroundModel& m, const BackgroundModel* b) {
                                    write_background_model(at, m, b);
                                }));
        lay_out_fog();
        put_list_ref(layout::header::ITEM_GROUPS,
                     place_list(config_.item_groups, base_ ? &base_->item_groups : nullptr, layout::ITEM_GROUP_SIZE,
                                "itemGroup list",
                                [&](std::uint32_t at, const ItemGroup& g, const ItemGroup* b) {
                                    write_item_group(at, g, b);
                                }));
        for (const WormholeLinks::Link& link : wormholes_.links()) put_word(link.at, link.target);
        if (starts_to_the_end_ != 0) {
            const std::uint64_t tail = base_bytes_.size() - starts_to_the_end_;
            if (out_.size() + tail > max_size_) throw TooLarge{source_};
            const std::uint32_t at = out_.size();
            copy_base(starts_to_the_end_, at, static_cast<std::uint32_t>(tail));
            put_word(layout::header::START_POSITIONS, at);
        }
        return std::move(out_.bytes());
    }

private:
    std::optional<std::uint32_t> base_name_length(std::uint32_t offset) const {
        return build_detail::base_name_length(base_bytes_, offset);
    }

    bool exclusive(std::uint64_t begin, std::uint64_t size) const {
        return regions_.exclusive(begin, size, base_bytes_.size());
    }

    // --- What of the base is kept where it is (see BaseReach).

    // Whose parts are being laid out, for the names of the warnings.
    struct Owner {
        const char* kind = nullptr;  // "item group", "background model", "fog"; null for the stage
        std::size_t index = 0;
    };
    using Owning = Setting<Owner>;
    // "item group 1's banana list", "the fog's red keyframe list", "the start list".
    std::string part_name(std::string_view what) const;
    bool keeps(std::uint64_t begin, std::uint64_t size, std::string_view what) {
        return reach_.keeps(begin, size, [&] { return part_name(what); });
    }
    void laid_anew(std::uint64_t begin, std::uint64_t size, std::string_view what) {
        reach_.laid_anew(begin, size, [&] { return part_name(what); });
    }
    // The bytes the extraction reads of the list at `place` (all of its
    // records, those past the end of the file too).
    static std::uint64_t list_reach(const Place& place, std::uint32_t size) {
        return (place.cut ? std::uint64_t{place.ref.count} : place.count) * size;
    }
    // Whether the name at `offset` of the base may stay where it is: its bytes
    // up to its zero, or as many as a name is read.
    bool name_kept(std::uint32_t offset, std::string_view what) {
        if (offset == 0) return true;
        const StageName name = stage_name_at(base_bytes_, offset);
        return keeps(offset, name.terminated ? name.text.size() + 1 : layout::NAME_MAX_BYTES, what);
    }
    // A base shorter than the header: the header's words as the base reads
    // them, each missing byte written as the readers give it (a big-endian
    // word missing any byte reads as all ones), before anything is laid out
    // after it.
    void header_anew();

    // --- Words of the base and of the output.
    std::uint32_t base_u32(std::uint64_t offset) {
        base_cursor_.seek(offset);
        return readers_.read_u32(base_cursor_);
    }
    std::uint32_t out_u32(std::uint32_t offset) {
        ByteCursor cursor(out_.bytes());
        cursor.seek(offset);
        return readers_.read_u32(cursor);
    }

    // Room for `size` more bytes at the end, on a 4-byte boundary.
    std::uint32_t append(std::uint64_t size) {
        const std::uint64_t at = (std::uint64_t{out_.size()} + 3) & ~std::uint64_t{3};
        if (at + size > max_size_) throw TooLarge{source_};
        out_.align(4);
        out_.reserve(static_cast<std::size_t>(size));
        return static_cast<std::uint32_t>(at);
    }
    // Copies up to `size` bytes of the base at `from` to `to` (what lies
    // inside the base file).
    void copy_base(std::uint64_t from, std::uint32_t to, std::uint32_t size) {
        if (from >= base_bytes_.size()) return;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, base_bytes_.size() - from));
        out_.put_bytes(to, base_bytes_.subspan(static_cast<std::size_t>(from), n));
    }

    // Where a record of `size` bytes goes: at `base_offset` when it stays in
    // place, else at the end, with the base's record (when there is one)
    // copied there and told as laid out anew.
    std::uint32_t in_place_or_copied(bool in_place, bool has_base, std::uint32_t base_offset, std::uint32_t size,
                                     std::string_view what) {
        if (in_place) return base_offset;
        const std::uint32_t at = append(size);
        if (has_base) {
            laid_anew(base_offset, size, what);
            copy_base(base_offset, at, size);
        }
        return at;
    }

    // While a copy of the base's bytes is written elsewhere: a copy of a
    // record that ran past the end of the base holds other bytes there than
    // the ones the base's readers gave, so values kept are written again with
    // the bits read. In place nothing kept is written.
    using Relocating = Setting<bool>;

    // A value's bits, unless the base's value at the same place prints the
    // same text: then the base's.
    void put_u32(std::uint32_t at, const Value& v, const Value* base) {
        if (base == nullptr || !same(v, *base)) {
            out_.put_u32(at, v.bits);
        } else if (relocating_) {
            out_.put_u32(at, base->bits);
        }
    }
    void put_u16(std::uint32_t at, const Value& v, const Value* base) {
        if (base == nullptr || !same(v, *base)) {
            out_.put_u16(at, static_cast<std::uint16_t>(v.bits));
        } else if (relocating_) {
            out_.put_u16(at, static_cast<std::uint16_t>(base->bits));
        }
    }
    void put_list_ref(std::uint32_t at, ListRef ref) {
        if (out_u32(at) != ref.count) out_.put_u32(at, ref.count);
        if (out_u32(at + 4) != ref.offset) out_.put_u32(at + 4, ref.offset);
    }
    void put_word(std::uint32_t at, std::uint32_t word) {
        if (out_u32(at) != word) out_.put_u32(at, word);
    }

    // --- Lists.

    // Where a list goes, and each item written there through
    // `write(at, item, base_item)`.
    template <class T, class Write>
    ListRef place_list(const List<T>& list, const List<T>* base, std::uint32_t size, std::string_view what,
                       Write&& write) {
        const std::size_t count = list.items.size();
        const bool have_base = base != nullptr && base->place.in_base;
        const std::uint64_t base_count = have_base ? base->place.count : 0;
        const auto base_item = [&](std::size_t i) -> const T* {
            return have_base && i < base->items.size() ? &base->items[i] : nullptr;
        };
        if (have_base && count == base_count && count != 0) {
            const std::uint32_t offset = base->place.ref.offset;
            const bool exclusive_bytes = exclusive(offset, std::uint64_t{count} * size);
            if ((exclusive_bytes || (same(list, *base) && (!holds_offsets(list) || reach_.keeps_shared()))) &&
                keeps(offset, list_reach(base->place, size), what)) {
                const Relocating in_place(relocating_, false);
                for (std::size_t i = 0; i < count; ++i) {
                    write(offset + static_cast<std::uint32_t>(i * size), list.items[i], base_item(i));
                }
                return base->place.ref;
            }
        }
        // A list whose records all lie past the end reads none only while
        // the stage does not grow.
        if (have_base && count == 0 && base_count == 0) {
            return keeps(base->place.ref.offset, list_reach(base->place, size), what) ? base->place.ref : ListRef{};
        }
        if (count == 0) return {};
        if (count > max_size_ / size) throw TooLarge{source_};
        // Noted when the config asks for no fewer records than the base reads.
        if (have_base && count >= base_count) laid_anew(base->place.ref.offset, list_reach(base->place, size), what);
        if constexpr (std::is_same_v<T, Record>) {
            // A list of no more records than the base's fits in its place.
            const auto run = wormhole_records_ && have_base && count <= base_count
                                 ? runs_.run_of(base->place.ref.offset)
                                 : std::nullopt;
            if (run) {
                const std::uint32_t at = place_run(*run) + (base->place.ref.offset - run->begin);
                const Relocating anew(relocating_, true);
                for (std::size_t i = 0; i < count; ++i) {
                    write(at + static_cast<std::uint32_t>(i * size), list.items[i], base_item(i));
                }
                return {static_cast<std::uint32_t>(count), at};
            }
        }
        // A list the base's parts share, unchanged, is laid out anew once
        // and stays shared (its wormholes keep their ids).
        const bool unchanged = have_base && same(list, *base);
        // Keyed by the records read, and their kind: lists of two counts cut
        // alike read alike, a goal list and a sphere list over the same
        // records do not.
        const RelocatedKey key =
            have_base ? RelocatedKey{base->place.ref.offset, base_count, size, std::string(what)} : RelocatedKey{};
        if (unchanged) {
            if (const auto moved = relocated_.find(key); moved != relocated_.end()) return moved->second;
        }
        const std::uint32_t at = append(std::uint64_t{count} * size);
        const Relocating anew(relocating_, true);
        for (std::size_t i = 0; i < count; ++i) {
            const auto to = at + static_cast<std::uint32_t>(i * size);
            if (base_item(i) != nullptr) copy_base(base->place.ref.offset + std::uint64_t{size} * i, to, size);
            write(to, list.items[i], base_item(i));
        }
        const ListRef placed{static_cast<std::uint32_t>(count), at};
        if (unchanged) relocated_.emplace(key, placed);
        return placed;
    }

    // Where the run of wormhole records is laid out anew: copied from the
    // base whole, once.
    std::uint32_t place_run(const WormholeRuns::Run& run) {
        if (const auto placed = runs_placed_.find(run.begin); placed != runs_placed_.end()) return placed->second;
        const std::uint32_t at = append(run.size);
        copy_base(run.begin, at, static_cast<std::uint32_t>(run.size));
        runs_placed_.emplace(run.begin, at);
        return at;
    }

    // Whether the records of the list hold offsets the layout may write anew.
    bool holds_offsets(const List<ItemGroup>&) const { return true; }
    bool holds_offsets(const List<BackgroundModel>&) const { return true; }
    bool holds_offsets(const List<Keyframe>&) const { return false; }
    bool holds_offsets(const List<Record>&) const { return record_offsets_; }

    // --- Names.

    // The offset of a name whose text is not the base's: in place when it
    // keeps its length and is the base's alone, else appended.
    std::uint32_t place_name(const Value& name, std::uint32_t base_offset, std::string_view what);
    void write_name(std::uint32_t at, std::string_view text) {
        out_.put_bytes(at, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        out_.put_u8(at + static_cast<std::uint32_t>(text.size()), 0);
    }

    // A name word of a record.
    void put_name(std::uint32_t at, const Value& name, const Value* base, std::uint32_t base_word,
                  std::string_view what) {
        if (base != nullptr && same(name, *base)) {
            if (!name_kept(base_word, what)) {
                put_word(at, place_name(name, 0, what));
            } else if (relocating_) {
                put_word(at, base_word);
            }
            return;
        }
        put_word(at, place_name(name, base != nullptr ? base_word : 0, what));
    }

    // A level-model entry: entry, record, header, name. A changed name is
    // written in place, else the nearest of header, record and entry that is
    // the base's alone is pointed at a new one.
    void put_level_model(std::uint32_t at, const Value& name, const Value* base, std::uint32_t base_entry);

    // --- Records of the object lists and start positions.
    void write_record(std::uint32_t at, std::span<const Step> steps, const Record& rec, const Record* base);

    // --- Start positions and the fallout plane, which must follow them:
    // their count is the distance between the two.
    void lay_out_starts();

    // --- Keyframes and animation headers.
    // The fields of a mapped record at `at` (`base_at`: the base's record,
    // whose name words a name field keeps).
    template <std::size_t N>
    void put_mapped(std::uint32_t at, const std::array<MappedField, N>& fields, const MappedValues<N>& values,
                    const MappedValues<N>* base, std::uint64_t base_at = 0) {
        for (std::size_t i = 0; i < N; ++i) {
            const Value& value = values.values[i];
            const Value* base_value = base ? &base->values[i] : nullptr;
            const std::uint32_t to = at + fields[i].offset;
            switch (fields[i].kind) {
            case MappedKind::FLOAT:
            case MappedKind::COUNT:
            case MappedKind::CODE32: put_u32(to, value, base_value); break;
            case MappedKind::ANGLE:
            case MappedKind::RAW_ANGLE:
            case MappedKind::UINT16:
            case MappedKind::CODE16: put_u16(to, value, base_value); break;
            // Only the low half of the word holds the code; the high half stays.
            case MappedKind::CODE_LOW16:
                if (base_value == nullptr || !same(value, *base_value)) {
                    out_.put_u32(to, (out_u32(to) & 0xFFFF0000u) | (value.bits & 0xFFFF));
                } else if (relocating_) {
                    put_word(to, base_u32(base_at + fields[i].offset));
                }
                break;
            case MappedKind::NAME:
                put_name(to, value, base_value, base ? base_u32(base_at + fields[i].offset) : 0, "name");
                break;
            case MappedKind::CODE8:
                if (base_value == nullptr || !same(value, *base_value)) {
                    out_.put_u8(to, static_cast<std::uint8_t>(value.bits));
                } else if (relocating_) {
                    out_.put_u8(to, static_cast<std::uint8_t>(base_value->bits));
                }
                break;
            }
        }
    }
    void write_keyframe(std::uint32_t at, const Keyframe& key, const Keyframe* base) {
        put_mapped(at, KEYFRAME_FIELDS, key, base);
    }

    // The offset of an animation header of `header_size` bytes whose
    // `count` channel lists start at `channels_at`; `extra` writes what
    // else the header holds.
    template <class Extra>
    std::uint32_t place_animation(const std::optional<Animation>& anim, const std::optional<Animation>* base,
                                  std::uint32_t header_size, std::uint32_t channels_at, std::size_t count,
                                  bool extra_same, Extra&& extra) {
        if (!anim) return 0;
        const Animation* b = base != nullptr && base->has_value() ? &**base : nullptr;
        const auto channels_kept = [&] {
            for (std::size_t i = 0; i < count; ++i) {
                const Place& place = b->channels[i].place;
                if (!keeps(place.ref.offset, list_reach(place, layout::KEYFRAME_SIZE), channel_name(i, count))) {
                    return false;
                }
            }
            return true;
        };
        if (b != nullptr && extra_same && same(*anim, *b) && keeps(b->base_offset, header_size, "animation") &&
            channels_kept()) {
            return b->base_offset;
        }
        std::array<ListRef, layout::TRANSFORM_CHANNEL_COUNT> refs{};
        for (std::size_t i = 0; i < count; ++i) {
            const Channel* base_channel = b ? &b->channels[i] : nullptr;
            if (base_channel != nullptr && shows_otherwise(anim->channels[i], *base_channel)) {
                refs[i] = {};
                continue;
            }
            if (base_channel != nullptr && anim->channels[i].items.empty() && base_channel->place.count == 0 &&
                base_channel->place.ref.count != 0) {
                // An element without keyframes, as the base has it: a count,
                // and no keyframe in any stage this build lays out.
                const Place& place = base_channel->place;
                const bool kept = keeps(place.ref.offset, list_reach(place, layout::KEYFRAME_SIZE), channel_name(i, count));
                refs[i] = kept ? place.ref : ListRef{place.ref.count, 0xFFFFFFFF};
                continue;
            }
            refs[i] = place_list(anim->channels[i], b ? &b->channels[i] : nullptr, layout::KEYFRAME_SIZE,
                                 channel_name(i, count),
                                 [&](std::uint32_t at, const Keyframe& key, const Keyframe* base_key) {
                                     write_keyframe(at, key, base_key);
                                 });
        }
        const bool in_place =
            b != nullptr && exclusive(b->base_offset, header_size) && keeps(b->base_offset, header_size, "animation");
        const std::uint32_t header =
            in_place_or_copied(in_place, b != nullptr, b != nullptr ? b->base_offset : 0, header_size, "animation");
        for (std::size_t i = 0; i < count; ++i) {
            put_list_ref(header + channels_at + static_cast<std::uint32_t>(i * layout::LIST_SIZE), refs[i]);
        }
        const Relocating where(relocating_, !in_place);
        extra(header, b != nullptr);
        return header;
    }

    // "posX keyframe list"; the fog's channels are its own.
    static std::string channel_name(std::size_t i, std::size_t count) {
        const XmlElementId element = count == layout::FOG_CHANNEL_COUNT ? FOG_CHANNELS[i] : TRANSFORM_CHANNELS[i];
        return std::string(config_element_name(element)) + " keyframe list";
    }

    // --- Background models and the fog.
    void write_background_model(std::uint32_t at, const BackgroundModel& m, const BackgroundModel* b);

    void lay_out_fog();

    // --- Item groups.
    void write_item_group(std::uint32_t at, const ItemGroup& g, const ItemGroup* b);

    CollisionParts collision_;
    std::uint64_t max_size_;
    const StageModel& config_;
    const StageModel* base_;
    std::span<const std::uint8_t> base_bytes_;
    ByteCursor base_cursor_;
    ByteReaders readers_;
    StageWriter out_;
    BaseRegions regions_;
    BaseReach& reach_;
    Owner owner_;
    std::uint64_t source_ = 0;
    bool relocating_ = false;
    // The records of the list being placed have names, level models or
    // destinations.
    bool record_offsets_ = false;
    struct RelocatedKey {
        std::uint32_t offset = 0;
        std::uint64_t count = 0;
        std::uint32_t size = 0;
        std::string kind;
        auto operator<=>(const RelocatedKey&) const = default;
    };
    std::map<RelocatedKey, ListRef> relocated_;
    // Start records that run to the end of the base, to end the stage too.
    std::uint32_t starts_to_the_end_ = 0;
    std::size_t group_index_ = 0;
    WormholeLinks wormholes_;
    // The list being placed is a wormhole list.
    bool wormhole_records_ = false;
    WormholeRuns runs_;
    std::map<std::uint32_t, std::uint32_t> runs_placed_;
};

}  // namespace pellor::build_detail
