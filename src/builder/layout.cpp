// Lays out a stage from the model of a config, on the bytes of a base or on a
// zeroed header.
//
// Each value whose text is the text of the base's value at the same place
// keeps the base's bits. Each list (records, keyframes, names, animation
// headers) is kept where it is when nothing in it changed; rewritten in place
// when it keeps its length and nothing else in the base reaches its bytes;
// otherwise laid out anew at the end of the file, starting from a copy of the
// base's records of the same index, its old place left as it was. So a list
// several item groups share stays shared while none of them changes it.
#include <algorithm>
#include <bit>
#include <map>
#include <unordered_map>

#include "builder/collision_part.h"
#include "builder/model.h"

namespace pellor::build_detail {

namespace {

constexpr std::uint32_t HEADER_SIZE = layout::header::SIZE;
constexpr std::uint32_t LEVEL_MODEL_RECORD_SIZE = layout::level_model::RECORD_SIZE;
constexpr std::uint32_t LEVEL_MODEL_HEADER_SIZE = layout::level_model::HEADER_SIZE;
constexpr std::uint32_t TRANSFORM_HEADER_SIZE = layout::ANIMATION_HEADER_SIZE;
constexpr std::uint32_t FOG_HEADER_SIZE = layout::FOG_ANIMATION_HEADER_SIZE;
constexpr std::uint32_t BACKGROUND_HEADER_SIZE = layout::background_animation::SIZE;
constexpr std::uint32_t FOG_RECORD_SIZE = layout::fog::SIZE;


// Thrown when the stage would pass MAX_STAGE_SIZE.
struct TooLarge {
    std::uint64_t source;
};
// Thrown when an item group's collision cannot be laid out (reported).
struct CollisionFailed {};

// --- What the config changed, compared with the base's model.

bool same(const BackgroundModel& a, const BackgroundModel& b);
bool same(const ItemGroup& a, const ItemGroup& b);
bool same(const Keyframe& a, const Keyframe& b);
bool same(const Record& a, const Record& b);

bool same(const Value& a, const Value& b) { return a.same_text(b); }
bool same(const Vec3& a, const Vec3& b) { return same(a[0], b[0]) && same(a[1], b[1]) && same(a[2], b[2]); }
bool same(const Record& a, const Record& b) {
    return a.values.size() == b.values.size() && std::equal(a.values.begin(), a.values.end(), b.values.begin(),
                                                            [](const Value& x, const Value& y) { return same(x, y); });
}
bool same(const Keyframe& a, const Keyframe& b) {
    return same(a.easing, b.easing) && same(a.time, b.time) && same(a.value, b.value);
}
// `b` is the base's list, which holds at most as many records as `a`.
template <class T>
bool same(const List<T>& a, const List<T>& b) {
    return a.items.size() == b.place.count && a.items.size() == b.items.size() &&
           std::equal(a.items.begin(), a.items.end(), b.items.begin(), [](const T& x, const T& y) { return same(x, y); });
}
bool same(const Animation& a, const Animation& b) {
    for (std::size_t i = 0; i < a.channels.size(); ++i) {
        if (!same(a.channels[i], b.channels[i])) return false;
    }
    return true;
}
template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}
bool same(const BackgroundModel& a, const BackgroundModel& b) {
    return same(a.name, b.name) && same(a.position, b.position) && same(a.rotation, b.rotation) &&
           same(a.scale, b.scale) && same(a.loop_time, b.loop_time) && same(a.animation, b.animation);
}
bool same(const Fog& a, const Fog& b) {
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (!same(a.values[i], b.values[i])) return false;
    }
    return same(a.type, b.type) && same(a.animation, b.animation);
}
bool same(const CollisionGridValues& a, const CollisionGridValues& b) {
    return same(a.start_x, b.start_x) && same(a.start_z, b.start_z) && same(a.step_x, b.step_x) &&
           same(a.step_z, b.step_z) && same(a.count_x, b.count_x) && same(a.count_z, b.count_z);
}
bool same(const ItemGroup& a, const ItemGroup& b) {
    for (std::size_t i = 0; i < a.lists.size(); ++i) {
        if (!same(a.lists[i], b.lists[i])) return false;
    }
    return same(a.rotation_center, b.rotation_center) && same(a.initial_rotation, b.initial_rotation) &&
           same(a.seesaw_type, b.seesaw_type) && same(a.animation, b.animation) &&
           same(a.conveyor_speed, b.conveyor_speed) && same(a.grid, b.grid) && same(a.anim_group_id, b.anim_group_id) &&
           same(a.seesaw_sensitivity, b.seesaw_sensitivity) && same(a.seesaw_reset_stiffness, b.seesaw_reset_stiffness) &&
           same(a.seesaw_rotation_bounds, b.seesaw_rotation_bounds) &&
           same(a.anim_initial_state, b.anim_initial_state) && same(a.anim_loop_time, b.anim_loop_time);
}

// The places in the base that more than one thing reaches: a list shared by
// two item groups, lists that overlap, a name two records use.
class BaseRegions {
public:
    void add(std::uint64_t begin, std::uint64_t size) {
        if (size != 0) regions_.push_back({begin, begin + size});
    }

    void settle() {
        std::sort(regions_.begin(), regions_.end());
        std::uint64_t reach = 0;
        for (std::size_t i = 0; i < regions_.size(); ++i) {
            const Region& r = regions_[i];
            const bool overlaps_before = i > 0 && r.begin < reach;
            const bool overlaps_after = i + 1 < regions_.size() && regions_[i + 1].begin < r.end;
            if (overlaps_before || overlaps_after) shared_.emplace(key(r.begin, r.end), true);
            reach = std::max(reach, r.end);
        }
    }

    // True when nothing else of the base reaches the bytes, and they lie
    // inside the file.
    bool exclusive(std::uint64_t begin, std::uint64_t size, std::uint64_t file_size) const {
        return begin + size <= file_size && !shared_.contains(key(begin, begin + size));
    }

private:
    struct Region {
        std::uint64_t begin;
        std::uint64_t end;
        bool operator<(const Region& other) const {
            return begin != other.begin ? begin < other.begin : end < other.end;
        }
    };
    static std::pair<std::uint64_t, std::uint64_t> key(std::uint64_t begin, std::uint64_t end) { return {begin, end}; }

    std::vector<Region> regions_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, bool> shared_;
};

class Layout {
public:
    Layout(const StageModel& config, const StageModel* base, std::span<const std::uint8_t> base_bytes,
           bool big_endian, const StageBound& bound, const CollisionSource& collision)
        : collision_(base_bytes, big_endian ? BIG_ENDIAN_READERS : LITTLE_ENDIAN_READERS, collision, bound),
          max_size_(bound.size),
          config_(config),
          base_(base),
          base_bytes_(base_bytes),
          base_cursor_(base_bytes),
          readers_(big_endian ? BIG_ENDIAN_READERS : LITTLE_ENDIAN_READERS),
          out_(base != nullptr ? StageWriter(std::vector<std::uint8_t>(base_bytes.begin(), base_bytes.end()), big_endian)
                               : StageWriter(STAGE_FORMAT_NEW_BE, HEADER_SIZE)) {
        if (base_ != nullptr) note_base_regions();
    }

    std::vector<std::uint8_t> lay_out() {
        lay_out_starts();
        put_list_ref(layout::header::BACKGROUND_MODELS,
                     place_list(config_.background_models, base_ ? &base_->background_models : nullptr,
                                layout::BACKGROUND_MODEL_SIZE,
                                [&](std::uint32_t at, const BackgroundModel& m, const BackgroundModel* b) {
                                    write_background_model(at, m, b);
                                }));
        lay_out_fog();
        put_list_ref(layout::header::ITEM_GROUPS,
                     place_list(config_.item_groups, base_ ? &base_->item_groups : nullptr, layout::ITEM_GROUP_SIZE,
                                [&](std::uint32_t at, const ItemGroup& g, const ItemGroup* b) {
                                    write_item_group(at, g, b);
                                }));
        link_wormholes();
        return std::move(out_.bytes());
    }

private:
    // --- The base's regions.
    void note_list(const Place& place, std::uint32_t size) {
        if (place.in_base && place.count != 0) regions_.add(place.ref.offset, place.count * size);
    }
    // The length of the base's name at `offset`, when it ends within the
    // bytes the config shows of a name; a longer one is never rewritten in
    // place (nor looked at further, so that many records naming one long
    // run of bytes cost no more than the config shows of them).
    std::optional<std::uint32_t> base_name_length(std::uint32_t offset) const {
        constexpr std::size_t NAME_MAX_BYTES = 255;
        if (offset == 0 || offset >= base_bytes_.size()) return std::nullopt;
        const auto* first = base_bytes_.data() + offset;
        const std::size_t room = std::min<std::size_t>(NAME_MAX_BYTES + 1, base_bytes_.size() - offset);
        const auto* zero = std::find(first, first + room, std::uint8_t{0});
        if (zero == first + room) return std::nullopt;
        return static_cast<std::uint32_t>(zero - first);
    }
    void note_name(std::uint32_t offset) {
        if (offset == 0 || offset >= base_bytes_.size()) return;
        // A longer name, as far as the config shows it and one byte more.
        const std::optional<std::uint32_t> length = base_name_length(offset);
        regions_.add(offset, length ? *length + 1 : std::min<std::uint64_t>(256, base_bytes_.size() - offset));
    }
    void note_animation(const std::optional<Animation>& anim, std::uint32_t header_size) {
        if (!anim) return;
        regions_.add(anim->base_offset, header_size);
        for (const Channel& channel : anim->channels) note_list(channel.place, layout::KEYFRAME_SIZE);
    }
    void note_records(const List<Record>& list, const ObjectList* kind, std::uint32_t size) {
        note_list(list.place, size);
        if (kind == nullptr) return;
        for (std::size_t i = 0; i < list.items.size(); ++i) {
            const std::uint64_t at = list.place.ref.offset + std::uint64_t{size} * i;
            std::uint32_t pos = 0;
            for (const Step& step : kind->steps) {
                if (step.field == Field::NAME) {
                    note_name(base_u32(at + pos));
                } else if (step.field == Field::LEVEL_MODEL_NAME) {
                    const std::uint32_t record = base_u32(at + pos);
                    const std::uint32_t header = base_u32(std::uint64_t{record} + layout::level_model::MODEL_HEADER);
                    regions_.add(record, LEVEL_MODEL_RECORD_SIZE);
                    regions_.add(header, LEVEL_MODEL_HEADER_SIZE);
                    note_name(base_u32(std::uint64_t{header} + layout::level_model::NAME));
                }
                pos += step_size(step);
            }
        }
    }
    void note_base_regions() {
        const StageModel& b = *base_;
        // The header: a list at offset 0 (a keyframe channel may be one) is
        // never rewritten in place.
        regions_.add(0, HEADER_SIZE);
        note_list(b.starts.place, layout::START_SIZE);
        if (b.fallout_offset != 0) regions_.add(b.fallout_offset, 4);
        note_list(b.background_models.place, layout::BACKGROUND_MODEL_SIZE);
        for (const BackgroundModel& m : b.background_models.items) {
            note_name(base_u32(m.at + layout::background_model::NAME));
            note_animation(m.animation, BACKGROUND_HEADER_SIZE);
        }
        if (b.fog) {
            regions_.add(b.fog->base_offset, FOG_RECORD_SIZE);
            note_animation(b.fog->animation, FOG_HEADER_SIZE);
        }
        note_list(b.item_groups.place, layout::ITEM_GROUP_SIZE);
        for (const ItemGroup& g : b.item_groups.items) {
            note_animation(g.animation, TRANSFORM_HEADER_SIZE);
            for (std::size_t i = 0; i < ITEM_GROUP_LISTS.size(); ++i) {
                note_records(g.lists[i], &ITEM_GROUP_LISTS[i], ITEM_GROUP_LISTS[i].record_size);
            }
        }
        regions_.settle();
    }

    bool exclusive(std::uint64_t begin, std::uint64_t size) const {
        return regions_.exclusive(begin, size, base_bytes_.size());
    }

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

    // While a copy of the base's bytes is written elsewhere: a copy of a
    // record that ran past the end of the base holds other bytes there than
    // the ones the base's readers gave, so values kept are written again with
    // the bits read. In place nothing kept is written.
    class Relocating {
    public:
        Relocating(Layout& layout, bool on) : layout_(layout), was_(layout.relocating_) { layout.relocating_ = on; }
        ~Relocating() { layout_.relocating_ = was_; }
        Relocating(const Relocating&) = delete;
        Relocating& operator=(const Relocating&) = delete;

    private:
        Layout& layout_;
        bool was_;
    };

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
    void put_vec3(std::uint32_t at, const Vec3& v, const Vec3* base) {
        for (std::size_t i = 0; i < 3; ++i) put_u32(at + 4 * static_cast<std::uint32_t>(i), v[i], base ? &(*base)[i] : nullptr);
    }
    void put_angles(std::uint32_t at, const Vec3& v, const Vec3* base) {
        for (std::size_t i = 0; i < 3; ++i) put_u16(at + 2 * static_cast<std::uint32_t>(i), v[i], base ? &(*base)[i] : nullptr);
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
    ListRef place_list(const List<T>& list, const List<T>* base, std::uint32_t size, Write&& write) {
        const std::size_t count = list.items.size();
        const bool have_base = base != nullptr && base->place.in_base;
        const std::uint64_t base_count = have_base ? base->place.count : 0;
        const auto base_item = [&](std::size_t i) -> const T* {
            return have_base && i < base->items.size() ? &base->items[i] : nullptr;
        };
        if (have_base && count == base_count && count != 0) {
            const std::uint32_t offset = base->place.ref.offset;
            if (same(list, *base) || exclusive(offset, std::uint64_t{count} * size)) {
                const Relocating in_place(*this, false);
                for (std::size_t i = 0; i < count; ++i) {
                    write(offset + static_cast<std::uint32_t>(i * size), list.items[i], base_item(i));
                }
                return base->place.ref;
            }
        }
        if (have_base && count == 0 && base_count == 0) return base->place.ref;
        if (count == 0) return {};
        if (count > max_size_ / size) throw TooLarge{source_};
        const std::uint32_t at = append(std::uint64_t{count} * size);
        const Relocating anew(*this, true);
        for (std::size_t i = 0; i < count; ++i) {
            const auto to = at + static_cast<std::uint32_t>(i * size);
            if (base_item(i) != nullptr) copy_base(base->place.ref.offset + std::uint64_t{size} * i, to, size);
            write(to, list.items[i], base_item(i));
        }
        return {static_cast<std::uint32_t>(count), at};
    }

    // --- Names.

    // The offset of a name whose text is not the base's: in place when it
    // keeps its length and is the base's alone, else appended.
    std::uint32_t place_name(const Value& name, std::uint32_t base_offset) {
        if (name.none) return 0;
        if (const std::optional<std::uint32_t> length = base_name_length(base_offset)) {
            if (*length == name.text.size() && exclusive(base_offset, std::uint64_t{*length} + 1)) {
                write_name(base_offset, name.text);
                return base_offset;
            }
        }
        const std::uint32_t at = append(name.text.size() + 1);
        write_name(at, name.text);
        return at;
    }
    void write_name(std::uint32_t at, std::string_view text) {
        out_.put_bytes(at, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        out_.put_u8(at + static_cast<std::uint32_t>(text.size()), 0);
    }

    // A name word of a record.
    void put_name(std::uint32_t at, const Value& name, const Value* base, std::uint32_t base_word) {
        if (base != nullptr && same(name, *base)) {
            if (relocating_) put_word(at, base_word);
            return;
        }
        put_word(at, place_name(name, base != nullptr ? base_word : 0));
    }

    // A level-model entry: entry, record, header, name. A changed name is
    // written in place, else the nearest of header, record and entry that is
    // the base's alone is pointed at a new one.
    void put_level_model(std::uint32_t at, const Value& name, const Value* base, std::uint32_t base_entry) {
        if (base != nullptr && same(name, *base)) {
            if (relocating_) put_word(at, base_entry);
            return;
        }
        if (base != nullptr) {
            const std::uint32_t record = base_entry;
            const std::uint32_t header = base_u32(std::uint64_t{record} + layout::level_model::MODEL_HEADER);
            const std::uint32_t old_name = base_u32(std::uint64_t{header} + layout::level_model::NAME);
            if (exclusive(header, LEVEL_MODEL_HEADER_SIZE)) {
                put_word(header + layout::level_model::NAME, place_name(name, old_name));
                return;
            }
            if (exclusive(record, LEVEL_MODEL_RECORD_SIZE)) {
                const std::uint32_t new_header = append(LEVEL_MODEL_HEADER_SIZE);
                copy_base(header, new_header, LEVEL_MODEL_HEADER_SIZE);
                put_word(new_header + layout::level_model::NAME, place_name(name, 0));
                put_word(record + layout::level_model::MODEL_HEADER, new_header);
                return;
            }
        }
        const std::uint32_t record = append(LEVEL_MODEL_RECORD_SIZE);
        const std::uint32_t header = append(LEVEL_MODEL_HEADER_SIZE);
        if (base != nullptr) {
            copy_base(base_entry, record, LEVEL_MODEL_RECORD_SIZE);
            copy_base(base_u32(std::uint64_t{base_entry} + layout::level_model::MODEL_HEADER), header,
                      LEVEL_MODEL_HEADER_SIZE);
        }
        put_word(record + layout::level_model::MODEL_HEADER, header);
        put_word(header + layout::level_model::NAME, place_name(name, 0));
        put_word(at, record);
    }

    // --- Records of the object lists and start positions.
    void write_record(std::uint32_t at, std::span<const Step> steps, const Record& rec, const Record* base) {
        source_ = rec.source != 0 ? rec.source : source_;
        const auto base_value = [&](std::size_t i) { return base != nullptr ? &base->values[i] : nullptr; };
        std::uint32_t pos = 0;
        std::size_t index = 0;
        for (const Step& step : steps) {
            const std::uint32_t field = at + pos;
            switch (step.field) {
            case Field::POSITION:
            case Field::SCALE:
                for (std::uint32_t i = 0; i < 3; ++i) put_u32(field + 4 * i, rec.values[index + i], base_value(index + i));
                index += 3;
                break;
            case Field::ROTATION:
                for (std::uint32_t i = 0; i < 3; ++i) put_u16(field + 2 * i, rec.values[index + i], base_value(index + i));
                index += 3;
                break;
            case Field::SKIP: break;
            case Field::GOAL_TYPE:
            case Field::SWITCH_TYPE:
            case Field::ANIM_GROUP_ID: put_u16(field, rec.values[index], base_value(index)), ++index; break;
            case Field::BANANA_TYPE: put_u32(field, rec.values[index], base_value(index)), ++index; break;
            case Field::NAME:
                put_name(field, rec.values[index], base_value(index), base ? base_u32(base->at + pos) : 0);
                ++index;
                break;
            case Field::LEVEL_MODEL_NAME:
                put_level_model(field, rec.values[index], base_value(index), base ? base_u32(base->at + pos) : 0);
                ++index;
                break;
            case Field::WORMHOLE_NAME:
                if (!rec.values[index].none) wormhole_names_.emplace(rec.values[index].text, at);
                if (base != nullptr) moved_wormholes_.emplace(static_cast<std::uint32_t>(base->at), at);
                wormhole_records_.push_back(at);
                ++index;
                break;
            case Field::WORMHOLE_DESTINATION:
                destinations_.push_back({field, &rec.values[index], base_value(index),
                                         base ? base_u32(base->at + pos) : 0});
                ++index;
                break;
            }
            pos += step_size(step);
        }
    }

    // --- Start positions and the fallout plane, which must follow them:
    // their count is the distance between the two.
    void lay_out_starts() {
        const List<Record>& starts = config_.starts;
        const std::size_t count = starts.items.size();
        const List<Record>* base_starts = base_ ? &base_->starts : nullptr;
        const std::uint32_t base_fallout = base_ ? base_->fallout_offset : 0;
        const Value* base_plane = base_ && base_->fallout_plane ? &*base_->fallout_plane : nullptr;
        static const std::string zero = value_text(ValueKind::FLOAT, 0);
        const Value plane = config_.fallout_plane ? *config_.fallout_plane : Value{zero, 0, false};
        if (base_ == nullptr) {
            if (count == 0 && !config_.fallout_plane) return;
        } else if (base_fallout == 0 && !config_.fallout_plane && same(starts, *base_starts)) {
            return;
        } else if (base_fallout != 0 && count == base_starts->place.count) {
            const std::uint32_t offset = base_starts->place.ref.offset;
            const bool unchanged = same(starts, *base_starts) && base_plane != nullptr && same(plane, *base_plane);
            const bool starts_free = count == 0 || exclusive(offset, std::uint64_t{count} * layout::START_SIZE);
            if (unchanged || (starts_free && exclusive(base_fallout, 4))) {
                const Relocating in_place(*this, false);
                for (std::size_t i = 0; i < count; ++i) {
                    write_record(offset + static_cast<std::uint32_t>(i * layout::START_SIZE), START_POSITION_STEPS,
                                 starts.items[i], &base_starts->items[i]);
                }
                put_u32(base_fallout, plane, base_plane);
                return;
            }
        }
        const std::uint32_t at = append(std::uint64_t{count} * layout::START_SIZE + 4);
        const Relocating anew(*this, true);
        for (std::size_t i = 0; i < count; ++i) {
            const auto to = at + static_cast<std::uint32_t>(i * layout::START_SIZE);
            const Record* b = base_starts && i < base_starts->items.size() ? &base_starts->items[i] : nullptr;
            if (b != nullptr) copy_base(b->at, to, layout::START_SIZE);
            write_record(to, START_POSITION_STEPS, starts.items[i], b);
        }
        const auto fallout = at + static_cast<std::uint32_t>(count * layout::START_SIZE);
        if (base_plane != nullptr) copy_base(base_fallout, fallout, 4);
        put_u32(fallout, plane, base_plane);
        put_word(layout::header::START_POSITIONS, at);
        put_word(layout::header::FALLOUT_PLANE, fallout);
    }

    // --- Keyframes and animation headers.
    void write_keyframe(std::uint32_t at, const Keyframe& key, const Keyframe* base) {
        put_u32(at + layout::keyframe::EASING, key.easing, base ? &base->easing : nullptr);
        put_u32(at + layout::keyframe::TIME, key.time, base ? &base->time : nullptr);
        put_u32(at + layout::keyframe::VALUE, key.value, base ? &base->value : nullptr);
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
        if (b != nullptr && extra_same && same(*anim, *b)) return b->base_offset;
        std::array<ListRef, layout::TRANSFORM_CHANNEL_COUNT> refs{};
        for (std::size_t i = 0; i < count; ++i) {
            refs[i] = place_list(anim->channels[i], b ? &b->channels[i] : nullptr, layout::KEYFRAME_SIZE,
                                 [&](std::uint32_t at, const Keyframe& key, const Keyframe* base_key) {
                                     write_keyframe(at, key, base_key);
                                 });
        }
        std::uint32_t header = 0;
        const bool in_place = b != nullptr && exclusive(b->base_offset, header_size);
        if (in_place) {
            header = b->base_offset;
        } else {
            header = append(header_size);
            if (b != nullptr) copy_base(b->base_offset, header, header_size);
        }
        for (std::size_t i = 0; i < count; ++i) {
            put_list_ref(header + channels_at + static_cast<std::uint32_t>(i * layout::LIST_SIZE), refs[i]);
        }
        const Relocating where(*this, !in_place);
        extra(header, b != nullptr);
        return header;
    }

    // --- Background models and the fog.
    void write_background_model(std::uint32_t at, const BackgroundModel& m, const BackgroundModel* b) {
        namespace field = layout::background_model;
        source_ = m.source != 0 ? m.source : source_;
        put_name(at + field::NAME, m.name, b ? &b->name : nullptr, b ? base_u32(b->at + field::NAME) : 0);
        put_vec3(at + field::POSITION, m.position, b ? &b->position : nullptr);
        put_angles(at + field::ROTATION, m.rotation, b ? &b->rotation : nullptr);
        put_vec3(at + field::SCALE, m.scale, b ? &b->scale : nullptr);
        const std::optional<Animation> no_animation;
        const Value* base_loop = b && b->loop_time ? &*b->loop_time : nullptr;
        const bool loop_same = base_loop != nullptr && m.loop_time && same(*m.loop_time, *base_loop);
        put_word(at + field::ANIMATION,
                 place_animation(m.animation, b ? &b->animation : &no_animation, BACKGROUND_HEADER_SIZE,
                                 layout::background_animation::CHANNELS, layout::TRANSFORM_CHANNEL_COUNT, loop_same,
                                 [&](std::uint32_t header, bool on_base) {
                                     put_u32(header + layout::background_animation::LOOP_TIME, *m.loop_time,
                                             on_base ? base_loop : nullptr);
                                 }));
    }

    void lay_out_fog() {
        const std::optional<Fog>& fog = config_.fog;
        const Fog* b = base_ && base_->fog ? &*base_->fog : nullptr;
        if (!fog) {
            // The fog's animation is read only with the fog.
            if (b != nullptr) put_word(layout::header::FOG, 0);
            return;
        }
        source_ = fog->source != 0 ? fog->source : source_;
        std::uint32_t at = 0;
        const bool in_place = b != nullptr && (same(*fog, *b) || exclusive(b->base_offset, FOG_RECORD_SIZE));
        if (in_place) {
            at = b->base_offset;
        } else {
            at = append(FOG_RECORD_SIZE);
            if (b != nullptr) copy_base(b->base_offset, at, FOG_RECORD_SIZE);
        }
        {
            const Relocating where(*this, !in_place);
            const bool type_kept = b != nullptr && same(fog->type, b->type);
            if (!type_kept || relocating_) {
                out_.put_u8(at + layout::fog::TYPE, static_cast<std::uint8_t>(type_kept ? b->type.bits : fog->type.bits));
            }
            for (std::uint32_t i = 0; i < fog->values.size(); ++i) {
                put_u32(at + layout::fog::VALUES + 4 * i, fog->values[i], b ? &b->values[i] : nullptr);
            }
        }
        put_word(layout::header::FOG, at);
        const std::optional<Animation> no_animation;
        put_word(layout::header::FOG_ANIMATION,
                 place_animation(fog->animation, b ? &b->animation : &no_animation, FOG_HEADER_SIZE, 0,
                                 layout::FOG_CHANNEL_COUNT, true, [](std::uint32_t, bool) {}));
    }

    // --- Item groups.
    void write_item_group(std::uint32_t at, const ItemGroup& g, const ItemGroup* b) {
        namespace field = layout::item_group;
        namespace grid = layout::collision_grid;
        source_ = g.source != 0 ? g.source : source_;
        put_vec3(at + field::ROTATION_CENTER, g.rotation_center, b ? &b->rotation_center : nullptr);
        put_angles(at + field::INITIAL_ROTATION, g.initial_rotation, b ? &b->initial_rotation : nullptr);
        put_u16(at + field::SEESAW_TYPE, g.seesaw_type, b ? &b->seesaw_type : nullptr);
        const std::optional<Animation> no_animation;
        put_word(at + field::ANIMATION, place_animation(g.animation, b ? &b->animation : &no_animation,
                                                        TRANSFORM_HEADER_SIZE, 0, layout::TRANSFORM_CHANNEL_COUNT, true,
                                                        [](std::uint32_t, bool) {}));
        put_vec3(at + field::CONVEYOR_SPEED, g.conveyor_speed, b ? &b->conveyor_speed : nullptr);

        const std::uint32_t grid_at = at + field::COLLISION_GRID;
        put_u32(grid_at + grid::START_X, g.grid.start_x, b ? &b->grid.start_x : nullptr);
        put_u32(grid_at + grid::START_Z, g.grid.start_z, b ? &b->grid.start_z : nullptr);
        put_u32(grid_at + grid::STEP_X, g.grid.step_x, b ? &b->grid.step_x : nullptr);
        put_u32(grid_at + grid::STEP_Z, g.grid.step_z, b ? &b->grid.step_z : nullptr);
        put_u32(grid_at + grid::COUNT_X, g.grid.count_x, b ? &b->grid.count_x : nullptr);
        put_u32(grid_at + grid::COUNT_Z, g.grid.count_z, b ? &b->grid.count_z : nullptr);
        CollisionPart part;
        part.item_group_index = static_cast<std::uint32_t>(group_index_++);
        part.source = source_;
        part.grid_changed = b == nullptr || !same(g.grid, b->grid);
        part.grid.start_x = std::bit_cast<float>(g.grid.start_x.bits);
        part.grid.start_z = std::bit_cast<float>(g.grid.start_z.bits);
        part.grid.step_x = std::bit_cast<float>(g.grid.step_x.bits);
        part.grid.step_z = std::bit_cast<float>(g.grid.step_z.bits);
        part.grid.count_x = g.grid.count_x.bits;
        part.grid.count_z = g.grid.count_z.bits;
        part.base_grid = b ? &b->base_grid : nullptr;
        CollisionWords words;
        if (!collision_.lay_out(part, out_, words)) throw CollisionFailed{};
        put_word(grid_at + grid::TRIANGLES, words.triangles_offset);
        put_word(grid_at + grid::CELLS, words.cells_offset);

        for (std::size_t i = 0; i < ITEM_GROUP_LISTS.size(); ++i) {
            const ObjectList& kind = ITEM_GROUP_LISTS[i];
            put_list_ref(at + kind.list_offset,
                         place_list(g.lists[i], b ? &b->lists[i] : nullptr, kind.record_size,
                                    [&](std::uint32_t to, const Record& rec, const Record* base_rec) {
                                        write_record(to, kind.steps, rec, base_rec);
                                    }));
        }
        put_u16(at + field::ANIM_GROUP_ID, g.anim_group_id, b ? &b->anim_group_id : nullptr);
        put_u32(at + field::SEESAW_SENSITIVITY, g.seesaw_sensitivity, b ? &b->seesaw_sensitivity : nullptr);
        put_u32(at + field::SEESAW_RESET_STIFFNESS, g.seesaw_reset_stiffness, b ? &b->seesaw_reset_stiffness : nullptr);
        put_u32(at + field::SEESAW_ROTATION_BOUNDS, g.seesaw_rotation_bounds, b ? &b->seesaw_rotation_bounds : nullptr);
        // Only the low half of the word holds the state; the high half stays.
        if (b == nullptr || !same(g.anim_initial_state, b->anim_initial_state)) {
            const std::uint32_t word = out_u32(at + field::ANIM_INITIAL_STATE);
            out_.put_u32(at + field::ANIM_INITIAL_STATE, (word & 0xFFFF0000u) | (g.anim_initial_state.bits & 0xFFFF));
        } else if (relocating_) {
            put_word(at + field::ANIM_INITIAL_STATE, base_u32(b->at + field::ANIM_INITIAL_STATE));
        }
        put_u32(at + field::ANIM_LOOP_TIME, g.anim_loop_time, b ? &b->anim_loop_time : nullptr);
    }

    // --- Wormholes: each destination is the record its id names. An id
    // that names no record of the config (-1 never does: the extraction
    // gives it once its table is full) leads where the base's destination
    // led, when the base's text is the same (moved with its record); any
    // other gets an offset no record holds, one per id, so that every id
    // reads back.
    void link_wormholes() {
        std::unordered_map<std::string_view, std::uint32_t> unnamed;
        std::vector<std::uint32_t> records = wormhole_records_;
        std::sort(records.begin(), records.end());
        std::uint32_t next_unheld = 1;
        for (const Destination& d : destinations_) {
            std::uint32_t target = 0;
            if (const auto named = wormhole_names_.find(d.value->text);
                named != wormhole_names_.end() && d.value->text != "-1") {
                target = named->second;
            } else if (d.base != nullptr && same(*d.value, *d.base)) {
                const auto moved = moved_wormholes_.find(d.base_word);
                target = moved != moved_wormholes_.end() ? moved->second : d.base_word;
            } else if (const auto given = unnamed.find(d.value->text); given != unnamed.end()) {
                target = given->second;
            } else {
                // Odd offsets: every record this builder lays out is on a
                // 4-byte boundary.
                while (std::binary_search(records.begin(), records.end(), next_unheld)) next_unheld += 2;
                target = next_unheld;
                next_unheld += 2;
                unnamed.emplace(d.value->text, target);
            }
            put_word(d.at, target);
        }
    }

    struct Destination {
        std::uint32_t at;
        const Value* value;
        const Value* base;
        std::uint32_t base_word;
    };

    CollisionParts collision_;
    std::uint64_t max_size_;
    const StageModel& config_;
    const StageModel* base_;
    std::span<const std::uint8_t> base_bytes_;
    ByteCursor base_cursor_;
    ByteReaders readers_;
    StageWriter out_;
    BaseRegions regions_;
    std::uint64_t source_ = 0;
    bool relocating_ = false;
    std::size_t group_index_ = 0;
    std::unordered_map<std::string_view, std::uint32_t> wormhole_names_;
    std::unordered_map<std::uint32_t, std::uint32_t> moved_wormholes_;
    std::vector<std::uint32_t> wormhole_records_;
    std::vector<Destination> destinations_;
};

}  // namespace

// Entry of the layout, for build.cpp.
LayoutResult lay_out_stage(const StageModel& config, const StageModel* base, std::span<const std::uint8_t> base_bytes,
                           bool big_endian, const StageBound& bound, const CollisionSource& collision,
                           std::vector<std::uint8_t>& stage, std::uint64_t& error_source) {
    try {
        Layout layout(config, base, base_bytes, big_endian, bound, collision);
        stage = layout.lay_out();
        return LayoutResult::LAID_OUT;
    } catch (const TooLarge& too_large) {
        error_source = too_large.source;
        return LayoutResult::TOO_LARGE;
    } catch (const CollisionFailed&) {
        return LayoutResult::FAILED;
    }
}

}  // namespace pellor::build_detail
