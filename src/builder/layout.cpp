// Lays out a stage from the model of a config, on the bytes of a base or on a
// zeroed header: the sections, through the placement of placement.h.
#include <algorithm>
#include <bit>

#include "builder/placement.h"

namespace pellor::build_detail {

// --- The names of the parts in the warnings, and a header the base is too
// short to give.
std::string Layout::part_name(std::string_view what) const {
    // The owner is the part being laid out, set through Owning by the writers below, so a warning
    // names its place: without a kind the start list gives "the start list".
    std::string name;
    if (owner_.kind == nullptr) {
        name = "the ";
    } else if (std::string_view(owner_.kind) == "fog") {
        name = "the fog's ";
    } else {
        // For the kind "item group" and index 3 this gives "item group 3's levelModel name". The
        // fog has no index to print.
        name = std::string(owner_.kind) + " " + std::to_string(owner_.index) + "'s ";
    }
    name += what;
    return name;
}

// Returns the offset for the caller to store. The base's own bytes are used again only when the
// new text is exactly as long as the old one and nothing else uses them; otherwise the name gets
// new bytes.
std::uint32_t Layout::place_name(const Value& name, std::uint32_t base_offset, std::string_view what) {
    // Only a name that is not there gives 0. An empty one still gets bytes of its own, its
    // terminator, so the two stay distinct in the stage.
    if (name.none()) return 0;
    if (const std::optional<std::uint32_t> length = base_name_length(base_offset)) {
        // The terminator counts too: a name of 5 characters needs 6 bytes that are exclusively its
        // own, or another name sharing them would change with it.
        if (*length == name.text().size() && exclusive(base_offset, std::uint64_t{*length} + 1)) {
            write_name(base_offset, name.text());
            return base_offset;
        }
    }
    if (base_offset != 0) {
        // Without a terminator the name's real length is unknown, so the longest a name may take
        // stands for it.
        const StageName base_name = stage_name_at(base_bytes_, base_offset);
        laid_anew(base_offset, base_name.terminated ? base_name.text.size() + 1 : layout::NAME_MAX_BYTES, what);
    }
    const std::uint32_t at = append(name.text().size() + 1);
    write_name(at, name.text());
    return at;
}

// Sees to a header the base gives only in part: the words it does not give whole are filled with
// 0xFF bytes.
void Layout::header_anew() {
    if (reach_.keeps(0, HEADER_SIZE, [] { return std::string("the header"); })) return;
    const auto size = static_cast<std::uint32_t>(base_bytes_.size());
    // Starts at the word the base's end cuts: for a base of 10 bytes, 10 / 4 * 4 = 8. In
    // big-endian order that word is overwritten whole, bytes 8 and 9 included; in little-endian
    // order max(8, 10) leaves those two and fills bytes 10 and 11.
    for (std::uint32_t word = size / 4 * 4; word < HEADER_SIZE; word += 4) {
        if (out_.big_endian()) {
            out_.put_u32(word, 0xFFFFFFFF);
        } else {
            for (std::uint32_t at = std::max(word, size); at < word + 4; ++at) out_.put_u8(at, 0xFF);
        }
    }
}

// --- Level models.
void Layout::put_level_model(std::uint32_t at, const Value& name, const Value* base, std::uint32_t base_entry) {
    constexpr std::string_view WHAT = "levelModel name";
    // Becomes false only when an unchanged name's chain cannot be kept. A changed name leaves it
    // true, so the shortcuts below are still tried for it.
    bool chain_kept = true;
    if (base != nullptr && same(name, *base)) {
        // The entry leads to a record, the record to a header and the header to the name. All
        // three must be kept for an unchanged name to stay where it is.
        const LevelModelWords entry =
            follow_level_model(base_entry, [&](std::uint64_t offset) { return base_u32(offset); });
        chain_kept = keeps(entry.record, LEVEL_MODEL_RECORD_SIZE, WHAT) &&
                     keeps(entry.header, LEVEL_MODEL_HEADER_SIZE, WHAT) && name_kept(entry.name, WHAT);
        if (chain_kept) {
            // A field that stays in place already holds this offset; one laid out elsewhere needs
            // it written.
            if (relocating_) put_word(at, base_entry);
            return;
        }
    }
    if (base != nullptr && chain_kept) {
        const LevelModelWords entry =
            follow_level_model(base_entry, [&](std::uint64_t offset) { return base_u32(offset); });
        const std::uint32_t record = entry.record;
        const std::uint32_t header = entry.header;
        // With a header nobody else uses, only its name word has to change, and the record and the
        // field at `at` stay as they are.
        if (exclusive(header, LEVEL_MODEL_HEADER_SIZE)) {
            put_word(header + layout::level_model::NAME, place_name(name, entry.name, WHAT));
            return;
        }
        // The header is shared but the record is not: a copy of the header takes the new name, and
        // the record is pointed at the copy. The others that use the old header keep their name.
        if (exclusive(record, LEVEL_MODEL_RECORD_SIZE)) {
            const std::uint32_t new_header = append(LEVEL_MODEL_HEADER_SIZE);
            copy_base(header, new_header, LEVEL_MODEL_HEADER_SIZE);
            put_word(new_header + layout::level_model::NAME, place_name(name, 0, WHAT));
            put_word(record + layout::level_model::MODEL_HEADER, new_header);
            return;
        }
    }
    // Reached without a base, when the record is shared too, or when the chain cannot be kept:
    // both record and header are made new, and the field is pointed at them.
    const std::uint32_t record = append(LEVEL_MODEL_RECORD_SIZE);
    const std::uint32_t header = append(LEVEL_MODEL_HEADER_SIZE);
    // The copies must come before the words written below, which they would otherwise overwrite
    // with the base's offsets.
    if (base != nullptr) {
        laid_anew(base_entry, LEVEL_MODEL_RECORD_SIZE, WHAT);
        copy_base(base_entry, record, LEVEL_MODEL_RECORD_SIZE);
        copy_base(follow_level_model(base_entry, [&](std::uint64_t offset) { return base_u32(offset); }).header,
                  header, LEVEL_MODEL_HEADER_SIZE);
    }
    put_word(record + layout::level_model::MODEL_HEADER, header);
    // Passing 0 as the base's offset leaves the old name's bytes alone and gives no second warning
    // for the same chain.
    put_word(header + layout::level_model::NAME, place_name(name, 0, WHAT));
    put_word(at, record);
}

// --- Records of the object lists and start positions.
void Layout::write_record(std::uint32_t at, std::span<const Step> steps, const Record& rec, const Record* base) {
    // Sources are offsets + 1, so 0 means the record has no element of its own; the last one known
    // then stays for the error of a stage that grows too large.
    source_ = rec.source != 0 ? rec.source : source_;
    const auto base_value = [&](std::size_t i) { return base != nullptr ? &base->values[i] : nullptr; };
    // `pos` counts bytes and `index` values, and they advance apart: three angles take 6 bytes and
    // three values, while bytes not used move `pos` alone. The base's word is read at the same
    // `pos` in its record.
    std::uint32_t pos = 0;
    std::size_t index = 0;
    for (const Step& step : steps) {
        const std::uint32_t field = at + pos;
        const FieldTraits& traits = field_traits(step.field);
        // Only a field that holds a value looks at it.
        const Value* value = traits.values != 0 ? &rec.values[index] : nullptr;
        switch (traits.kind) {
        case FieldKind::FLOAT3:
            for (std::uint32_t i = 0; i < 3; ++i) put_u32(field + 4 * i, rec.values[index + i], base_value(index + i));
            break;
        case FieldKind::ANGLE3:
            for (std::uint32_t i = 0; i < 3; ++i) put_u16(field + 2 * i, rec.values[index + i], base_value(index + i));
            break;
        case FieldKind::NONE: break;
        case FieldKind::CODE:
        case FieldKind::UINT16:
            if (traits.word_bytes == 2) {
                put_u16(field, *value, base_value(index));
            } else {
                put_u32(field, *value, base_value(index));
            }
            break;
        case FieldKind::NAME:
            put_name(field, *value, base_value(index), base ? base_u32(base->at + pos) : 0, "reflectiveModel name");
            break;
        case FieldKind::LEVEL_MODEL_NAME:
            put_level_model(field, *value, base_value(index), base ? base_u32(base->at + pos) : 0);
            break;
        // A wormhole's name writes no field here. It is handed on with the offset of the record,
        // not of the field, and with the record's offset in the base when there is one.
        case FieldKind::WORMHOLE_NAME: wormholes_.add_record(*value, at, base != nullptr ? &base->at : nullptr); break;
        case FieldKind::WORMHOLE_ID:
            wormholes_.add_destination(field, *value, base_value(index), base ? base_u32(base->at + pos) : 0);
            break;
        }
        index += traits.values;
        pos += step_size(step);
    }
}

// --- Start positions and the fallout plane, which must follow them:
// their count is the distance between the two.
void Layout::lay_out_starts() {
    // Tries to leave the starts and the plane where the base has them, and otherwise appends both
    // as one block.
    const List<Record>& starts = config_.starts;
    const std::size_t count = starts.items.size();
    const List<Record>* base_starts = base_ ? &base_->starts : nullptr;
    const std::uint32_t base_fallout = base_ ? base_->fallout_offset : 0;
    const FalloutPlane* base_plane = base_ && base_->fallout_plane ? &*base_->fallout_plane : nullptr;
    // A stage with start positions has a plane; one the config does not
    // give lies at 0.
    constexpr std::uint32_t missing = FALLOUT_PLANE_FIELDS[0].missing;
    // Static because a Value holds only a pointer to its text, which must outlast this call.
    static const std::string missing_text = value_text(ValueKind::FLOAT, missing);
    const FalloutPlane plane =
        config_.fallout_plane ? *config_.fallout_plane : FalloutPlane{{Value{missing_text, missing}}};
    if (base_ == nullptr) {
        // With neither starts nor a plane, both header words stay as they are.
        if (count == 0 && !config_.fallout_plane) return;
    } else if (base_fallout == 0 && !config_.fallout_plane && same(starts, *base_starts)) {
        const Place& place = base_starts->place;
        // When the bytes cannot be kept, control falls through to the block appended at the end,
        // which then also gets a plane.
        if (keeps(place.ref.offset, list_reach(place, layout::START_SIZE), "start list")) return;
        // Without a fallout plane the records run to the end of the file:
        // none when they start at 0; else the base's bytes from the first
        // to its end, as the stage's last bytes (see lay_out).
        if (count == 0) {
            put_word(layout::header::START_POSITIONS, 0);
        } else {
            starts_to_the_end_ = place.ref.offset;
        }
        return;
    } else if (base_fallout != 0 && count == base_starts->place.count) {
        // Writing in place needs the same count, since the distance from the starts to the plane
        // is what gives it.
        const std::uint32_t offset = base_starts->place.ref.offset;
        // Unchanged values may stay even in bytes that something else shares; changed ones need
        // the bytes to themselves. An empty list has no bytes to share.
        const bool unchanged = same(starts, *base_starts) && base_plane != nullptr && same(plane, *base_plane);
        const bool starts_free = count == 0 || exclusive(offset, std::uint64_t{count} * layout::START_SIZE);
        if ((unchanged || (starts_free && exclusive(base_fallout, layout::FALLOUT_PLANE_SIZE))) &&
            keeps(offset, list_reach(base_starts->place, layout::START_SIZE), "start list") &&
            keeps(base_fallout, layout::FALLOUT_PLANE_SIZE, "falloutPlane")) {
            // The records do not move here, so offsets that stay the same are already in their
            // fields.
            const Relocating in_place(relocating_, false);
            for (std::size_t i = 0; i < count; ++i) {
                write_record(offset + static_cast<std::uint32_t>(i * layout::START_SIZE), START_POSITION_STEPS,
                             starts.items[i], &base_starts->items[i]);
            }
            put_mapped(base_fallout, FALLOUT_PLANE_FIELDS, plane, base_plane, base_fallout);
            return;
        }
    }
    // The warning is only for records that are laid out again; an empty list has none.
    if (base_starts != nullptr && count != 0) {
        laid_anew(base_starts->place.ref.offset, list_reach(base_starts->place, layout::START_SIZE), "start list");
    }
    if (base_plane != nullptr) laid_anew(base_fallout, layout::FALLOUT_PLANE_SIZE, "falloutPlane");
    // A single block keeps the plane right behind the last start: with 3 starts it lies at `at` +
    // 3 * START_SIZE. The size is summed in 64 bits so that a large count does not wrap.
    const std::uint32_t at = append(std::uint64_t{count} * layout::START_SIZE + layout::FALLOUT_PLANE_SIZE);
    const Relocating anew(relocating_, true);
    for (std::size_t i = 0; i < count; ++i) {
        const auto to = at + static_cast<std::uint32_t>(i * layout::START_SIZE);
        // The config may have more starts than the base: with 5 against 3, the last two have no
        // base record and are written from the config alone.
        const Record* b = base_starts && i < base_starts->items.size() ? &base_starts->items[i] : nullptr;
        // Copied first, so that bytes no step writes keep what the base has there.
        if (b != nullptr) copy_base(b->at, to, layout::START_SIZE);
        write_record(to, START_POSITION_STEPS, starts.items[i], b);
    }
    const auto fallout = at + static_cast<std::uint32_t>(count * layout::START_SIZE);
    if (base_plane != nullptr) copy_base(base_fallout, fallout, layout::FALLOUT_PLANE_SIZE);
    put_mapped(fallout, FALLOUT_PLANE_FIELDS, plane, base_plane, base_fallout);
    // Both words are set together, as one without the other would give a wrong count.
    put_word(layout::header::START_POSITIONS, at);
    put_word(layout::header::FALLOUT_PLANE, fallout);
}

// --- Background models and the fog.
void Layout::write_background_model(std::uint32_t at, const BackgroundModel& m, const BackgroundModel* b) {
    namespace field = layout::background_model;
    source_ = m.source != 0 ? m.source : source_;
    // The index comes from the distance to the first item, so `m` must be an element of the
    // config's own list, not a copy of one.
    const Owning owner(owner_, {"background model", static_cast<std::size_t>(&m - config_.background_models.items.data())});
    put_mapped(at, BACKGROUND_MODEL_FIELDS, m, b, b ? b->at : 0);
    const std::optional<Animation> no_animation;
    const Value* base_loop = b && b->loop_time ? &*b->loop_time : nullptr;
    // Both sides need a loop time with the same text; if either lacks one, it counts as changed.
    const bool loop_same = base_loop != nullptr && m.loop_time && same(*m.loop_time, *base_loop);
    put_word(at + field::ANIMATION,
             place_animation(m.animation, b ? &b->animation : &no_animation, BACKGROUND_HEADER_SIZE,
                             layout::background_animation::CHANNELS, layout::TRANSFORM_CHANNEL_COUNT, loop_same,
                             [&](std::uint32_t header, bool on_base) {
                                 // The base's loop time is passed for comparison only when the
                                 // header holds the base's bytes; on a new header there is nothing
                                 // to keep. `m.loop_time` is read unchecked, so a model with an
                                 // animation must have one.
                                 put_u32(header + layout::background_animation::LOOP_TIME, *m.loop_time,
                                         on_base ? base_loop : nullptr);
                             }));
}

void Layout::lay_out_fog() {
    const std::optional<Fog>& fog = config_.fog;
    const Fog* b = base_ && base_->fog ? &*base_->fog : nullptr;
    if (!fog) {
        // The fog's animation is read only with the fog.
        if (b != nullptr) put_word(layout::header::FOG, 0);
        return;
    }
    source_ = fog->source != 0 ? fog->source : source_;
    // An unchanged fog may stay in a record that something else shares, a changed one only in a
    // record of its own, and either only if its bytes can be kept.
    const bool in_place = b != nullptr && (same(*fog, *b) || exclusive(b->base_offset, FOG_RECORD_SIZE)) &&
                          keeps(b->base_offset, FOG_RECORD_SIZE, "fog");
    const std::uint32_t at =
        in_place_or_copied(in_place, b != nullptr, b != nullptr ? b->base_offset : 0, FOG_RECORD_SIZE, "fog");
    {
        // Holds for the fog's record alone: the block ends before the animation, which is placed
        // on its own terms.
        const Relocating where(relocating_, !in_place);
        put_mapped(at, FOG_FIELDS, *fog, b);
    }
    put_word(layout::header::FOG, at);
    const Owning owner(owner_, {"fog", 0});
    const std::optional<Animation> no_animation;
    // The fog's header has no loop time, so it always counts as the same and the callback writes
    // nothing.
    put_word(layout::header::FOG_ANIMATION,
             place_animation(fog->animation, b ? &b->animation : &no_animation, FOG_HEADER_SIZE, 0,
                             layout::FOG_CHANNEL_COUNT, true, [](std::uint32_t, bool) {}));
}

// --- Item groups.
void Layout::write_item_group(std::uint32_t at, const ItemGroup& g, const ItemGroup* b) {
    namespace field = layout::item_group;
    namespace grid = layout::collision_grid;
    source_ = g.source != 0 ? g.source : source_;
    const Owning owner(owner_, {"item group", group_index_});
    // The group's own values write no more than their words.
    put_mapped(at, ITEM_GROUP_FIELDS, g, b, b ? b->at : 0);
    const std::optional<Animation> no_animation;
    put_word(at + field::ANIMATION, place_animation(g.animation, b ? &b->animation : &no_animation,
                                                    TRANSFORM_HEADER_SIZE, 0, layout::TRANSFORM_CHANNEL_COUNT, true,
                                                    [](std::uint32_t, bool) {}));

    const std::uint32_t grid_at = at + field::COLLISION_GRID;
    // Must come before the collision, which reads the grid back from the output below.
    put_mapped(grid_at, COLLISION_GRID_FIELDS, g.grid, b ? &b->grid : nullptr);
    CollisionPart part;
    // Counts the groups as they are written, so each must be written once and in the config's
    // order for the index to match its OBJ group and its warnings.
    part.item_group_index = static_cast<std::uint32_t>(group_index_++);
    part.source = source_;
    // Compares texts, not bits; a group without a base counts as changed.
    part.grid_changed = b == nullptr || !same(g.grid, b->grid);
    // The cells are laid out on the grid as the stage holds it: a value
    // whose text is the base's keeps the base's bits, which its text may
    // only round (a step of 1e-7 shows as 0.000000).
    const auto bits = [&](std::uint32_t offset) { return out_u32(grid_at + offset); };
    part.grid.start_x = std::bit_cast<float>(bits(grid::START_X));
    part.grid.start_z = std::bit_cast<float>(bits(grid::START_Z));
    part.grid.step_x = std::bit_cast<float>(bits(grid::STEP_X));
    part.grid.step_z = std::bit_cast<float>(bits(grid::STEP_Z));
    part.grid.count_x = bits(grid::COUNT_X);
    part.grid.count_z = bits(grid::COUNT_Z);
    part.base_grid = b ? &b->base_grid : nullptr;
    CollisionWords words;
    if (!collision_.lay_out(part, out_, words)) {
        // The guarded build repeats the first one's collision, which passed:
        // only the bound can stop it now.
        if (reach_.guarded()) throw TooLarge{source_};
        throw CollisionFailed{};
    }
    // These two words are known only once the collision is laid out.
    put_word(grid_at + grid::TRIANGLES, words.triangles_offset);
    put_word(grid_at + grid::CELLS, words.cells_offset);

    for (std::size_t i = 0; i < ITEM_GROUP_LISTS.size(); ++i) {
        const ObjectList& kind = ITEM_GROUP_LISTS[i];
        // Both flags describe the list about to be placed, so they are set anew for each one
        // before place_list: this one tells whether its records hold offsets or a wormhole
        // destination, the next whether they are named as wormholes.
        record_offsets_ = std::any_of(kind.steps.begin(), kind.steps.end(), [](const Step& step) {
            return step.field == Field::NAME || step.field == Field::LEVEL_MODEL_NAME ||
                   step.field == Field::WORMHOLE_DESTINATION;
        });
        wormhole_records_ = std::any_of(kind.steps.begin(), kind.steps.end(),
                                        [](const Step& step) { return step.field == Field::WORMHOLE_NAME; });
        // The steps of the list's kind drive write_record, so one callback serves lists of every
        // record type.
        put_list_ref(at + kind.list_offset,
                     place_list(g.lists[i], b ? &b->lists[i] : nullptr, kind.record_size,
                                std::string(config_element_name(kind.element)) + " list",
                                [&](std::uint32_t to, const Record& rec, const Record* base_rec) {
                                    write_record(to, kind.steps, rec, base_rec);
                                }));
    }
}

// Entry of the layout, for builder.cpp. On a base, a first layout keeps
// what the base's bytes give; when its stage grew or its header changed
// while it kept bytes past the base's end or in its header, it is made
// again, guarded (see BaseReach).
LayoutResult lay_out_stage(const StageModel& config, const StageModel* base, std::span<const std::uint8_t> base_bytes,
                           bool big_endian, const StageBound& bound, const CollisionSource& collision,
                           std::vector<std::uint8_t>& stage, std::uint64_t& error_source, AnewParts& anew) {
    try {
        // Up to three layouts are made, each by a new Layout with a reach of its own, so no state
        // passes from one to the next but the stage's size. If a later one throws, `stage` still
        // holds the earlier result, so a caller must go by the returned value.
        BaseReach first(base_bytes.size(), false);
        stage = Layout(config, base, base_bytes, big_endian, bound, collision, first).lay_out();
        // The base can be shorter than a header, and only the bytes it has are compared.
        const std::size_t header = std::min<std::size_t>(layout::header::SIZE, base_bytes.size());
        // The first layout stands without a base, when it kept nothing at risk, or when the stage
        // is no longer than the base and the header bytes are unchanged.
        if (base == nullptr || !first.risky() ||
            (stage.size() <= base_bytes.size() &&
             std::equal(base_bytes.begin(), base_bytes.begin() + static_cast<std::ptrdiff_t>(header), stage.begin()))) {
            anew.past_end = first.past_end();
            anew.in_header = first.in_header();
            return LayoutResult::LAID_OUT;
        }
        BaseReach guarded(base_bytes.size(), true, bound.size);
        stage = Layout(config, base, base_bytes, big_endian, bound, collision, guarded).lay_out();
        if (guarded.far()) {
            // What lies past the end of that stage may stay where it is: a
            // stage that keeps it grows no larger.
            BaseReach closer(base_bytes.size(), true, stage.size());
            // Say the guarded stage has 5000 bytes and this one keeps bytes at 6000. At 4800 bytes
            // it ends before them and is taken; at 6100 it would have grown over them, and the
            // guarded stage stays.
            std::vector<std::uint8_t> kept = Layout(config, base, base_bytes, big_endian, bound, collision, closer).lay_out();
            // Unless that stage grew to what it kept after all.
            if (kept.size() <= closer.lowest_beyond()) {
                // The reach moves along with its stage, so that the warnings below describe the
                // stage that is returned.
                stage = std::move(kept);
                guarded = std::move(closer);
            }
        }
        anew.past_end = guarded.past_end();
        anew.in_header = guarded.in_header();
        return LayoutResult::LAID_OUT;
    } catch (const TooLarge& too_large) {
        // The element being laid out when the bound was passed, as its offset + 1.
        error_source = too_large.source;
        return LayoutResult::TOO_LARGE;
    } catch (const CollisionFailed&) {
        // `error_source` is left as it was, since it belongs to a stage that is too large.
        return LayoutResult::FAILED;
    }
}

}  // namespace pellor::build_detail
