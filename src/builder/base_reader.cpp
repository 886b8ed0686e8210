// Reads a new-format stage into the model, as the extraction reads it: the
// same walks, the same fields, each value's text as the extraction prints it.
#include <algorithm>
#include <bit>
#include <compare>
#include <cstring>
#include <map>
#include <string>

#include "builder/model.h"

namespace pellor::build_detail {

namespace {

// A name as a config reader reads the extraction's text of it: the
// extraction writes a name's bytes as they are, and an XML reader turns each
// carriage return, alone or before a line feed, into a line feed. A name
// the config leaves so reads as the base's, and keeps the base's bytes.
std::string_view name_as_read(std::string_view bytes, TextStore& texts) {
    // A name without a carriage return comes back as the view it was given, with no copy made.
    if (bytes.find('\r') == std::string_view::npos) return bytes;
    std::string read;
    read.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A carriage return before a line feed is dropped, and the line feed is added on its own
        // turn. So "a\r\nb" and "a\rb" both read as "a\nb", while "\r\r\n" gives two line feeds:
        // the first return stands alone, the second belongs to the pair.
        if (bytes[i] != '\r') {
            read += bytes[i];
        } else if (i + 1 == bytes.size() || bytes[i + 1] != '\n') {
            read += '\n';
        }
    }
    // `read` ends with this call, so its text has to move to the store before a view of it can be
    // returned.
    return texts.keep(read);
}

// Builds the base's model alongside the config's. Each list is read only as far as the config's
// list at the same place has items, so items line up by index, while every Place still tells how
// much of the list the file holds. One stream serves all the reads, so a method that follows an
// offset sets a PositionGuard first wherever its caller reads on from the old position.
class BaseReader {
public:
    // The config and both stores are held by reference and the base as a span, so all of them must
    // outlive the reader.
    BaseReader(std::span<const std::uint8_t> base, ByteReaders readers, const StageModel& config, TextStore& texts,
               ValueStore& values)
        : bytes_(base), config_(config), texts_(texts), values_(values), in_(base, readers, "", silent_) {
        silent_.out = nullptr;
        silent_.err = nullptr;
    }

    void read(StageModel& model) {
        const StageHeader header = read_stage_header(in_);
        read_records(header.start_positions, layout::START_SIZE, START_POSITION_STEPS, model.starts,
                     START_POSITION_LIST_NAME, config_.starts.items.size());
        // Stored even when it is 0, which RegionNotes::note() takes to mean that there is no
        // plane. The plane's values exist only for an offset other than 0.
        model.fallout_offset = header.fallout_plane;
        if (header.fallout_plane != 0) {
            read_mapped(FALLOUT_PLANE_FIELDS, header.fallout_plane, model.fallout_plane.emplace());
        }

        // walk() stops at the config's count, so items[i] exists on the config's side for each
        // visit. With five models in the base and three in the config, three are read and the
        // place still says five.
        walk(header.background_models, layout::BACKGROUND_MODEL_SIZE, BACKGROUND_MODEL_LIST_NAME, ListTest::COUNT_AND_OFFSET,
             config_.background_models.items.size(), model.background_models.place, [&](std::uint64_t i) {
                 model.background_models.items.push_back(background_model(config_.background_models.items[i]));
             });

        // The fog's animation is reached only through the fog: with a fog offset of 0 its
        // animation offset is not looked at.
        if (header.fog != 0) model.fog = fog(header.fog, header.fog_animation);

        walk(header.item_groups, layout::ITEM_GROUP_SIZE, ITEM_GROUP_LIST_NAME, ListTest::COUNT_AND_OFFSET,
             config_.item_groups.items.size(), model.item_groups.place,
             [&](std::uint64_t i) { model.item_groups.items.push_back(item_group(config_.item_groups.items[i])); });
    }

private:
    // The list walk, visiting at most `limit` records; `place` learns where
    // the list is and how many of its records start inside the file.
    template <class Visit>
    void walk(ListRef list, std::uint32_t stride, std::string_view what, ListTest test, std::size_t limit,
              Place& place, Visit&& visit) {
        // Set before the early return, so that an empty list still leaves a place with a count of
        // 0, which note_list() passes over.
        place = Place{list, true, 0};
        // Only under COUNT_AND_OFFSET does an offset of 0 mean no list. Under COUNT_ONLY a list
        // with a count is read even at offset 0.
        if (list.count == 0 || (test == ListTest::COUNT_AND_OFFSET && list.offset == 0)) return;
        // The place takes the count that fits the file, not the smaller one that is visited. If
        // the list claims 10 records, 7 of them start in the file and the limit is 4, the place
        // gets a count of 7 and `cut`, and 4 records are visited.
        place.count = in_.records_in_file(list.offset, list.count, stride, what);
        place.cut = place.count < list.count;
        in_.walk_table(std::uint64_t{list.offset}, std::min<std::uint64_t>(place.count, limit), stride, what, visit);
    }

    // `room_` is one buffer used again by each call, so the text is put in the store before the
    // next number is written over it. The bits go along with the text unchanged.
    Value number(ValueKind kind, std::uint32_t bits) {
        return Value{texts_.keep(value_text(kind, bits, room_)), bits};
    }
    // The value holds the float's bit pattern, not a converted integer: 1.0 is kept as 0x3F800000.
    Value f32() { return number(ValueKind::FLOAT, std::bit_cast<std::uint32_t>(in_.f32())); }
    // The fields of a mapped record at `record`, as the extraction reads them.
    template <std::size_t N>
    void read_mapped(const std::array<MappedField, N>& fields, std::uint64_t record, MappedValues<N>& out) {
        PositionGuard guard(in_);
        // A value goes to the index its field has in the table, so values[i] belongs to fields[i].
        // Every field is sought from the start of the record, so the table need not follow the
        // order of the bytes.
        for (std::size_t i = 0; i < N; ++i) {
            in_.seek(record + fields[i].offset);
            switch (fields[i].kind) {
            case MappedKind::FLOAT: out.values[i] = number(ValueKind::FLOAT, in_.u32()); break;
            case MappedKind::COUNT: out.values[i] = number(ValueKind::COUNT, in_.u32()); break;
            case MappedKind::CODE32: out.values[i] = code_value(*fields[i].codes, in_.u32()); break;
            // The cast holds the code to 0 through 255 before it is looked up.
            case MappedKind::CODE8:
                out.values[i] = code_value(*fields[i].codes, static_cast<std::uint8_t>(in_.byte()));
                break;
            case MappedKind::ANGLE: out.values[i] = number(ValueKind::ANGLE, in_.u16()); break;
            case MappedKind::RAW_ANGLE: out.values[i] = number(ValueKind::RAW_ANGLE, in_.u16()); break;
            case MappedKind::UINT16: out.values[i] = number(ValueKind::UINT16, in_.u16()); break;
            case MappedKind::CODE16: out.values[i] = code_value(*fields[i].codes, in_.u16()); break;
            // Only the low half of the word holds the code.
            case MappedKind::CODE_LOW16: out.values[i] = code_value(*fields[i].codes, in_.u32() & 0xFFFF); break;
            case MappedKind::NAME: out.values[i] = name_at(in_.u32()); break;
            }
        }
    }
    Value float_at(std::uint64_t offset) {
        PositionGuard guard(in_);
        in_.seek(offset);
        return f32();
    }
    Vec3 vec3() {
        Value x = f32();
        Value y = f32();
        Value z = f32();
        return {std::move(x), std::move(y), std::move(z)};
    }
    Vec3 angles(ValueKind kind) {
        Value x = number(kind, in_.u16());
        Value y = number(kind, in_.u16());
        Value z = number(kind, in_.u16());
        return {std::move(x), std::move(y), std::move(z)};
    }

    // Ids belong to record offsets, through one table for the whole base. A wormhole's own name
    // and a link to it ask for the same offset and so get the same id, whichever is read first.
    Value wormhole_id(std::uint32_t offset) {
        return number(ValueKind::INT32, static_cast<std::uint32_t>(lookup_wormhole_id(wormholes_, offset)));
    }

    // The name at `offset` as the extraction shows it.
    Value name_at(std::uint32_t offset) {
        // An offset of 0 gives the value "none", which is kept apart from a name whose text is
        // empty.
        Value name;
        if (offset == 0) {
            name.set_none();
            return name;
        }
        name.set_text(name_as_read(stage_name_at(bytes_, offset).text, texts_));
        return name;
    }

    // The name of a level model: entry, record, header, name.
    Value level_model_name() {
        const std::uint32_t record = in_.u32();
        // Set after the entry's word is read, so the stream returns to just behind that word,
        // where the record's next step goes on.
        PositionGuard guard(in_);
        return name_at(follow_level_model(record, [&](std::uint64_t at) {
                           in_.seek(at);
                           return in_.u32();
                       }).name);
    }

    // Item groups that share a list read it once: a list read again gives
    // the same values (its wormholes' offsets have their ids by then).
    void read_records(ListRef list, std::uint32_t size, std::span<const Step> steps, List<Record>& out,
                      std::string_view what, std::size_t limit) {
        // The limit is part of the key because two groups can share a list while the config shows
        // a different number of its records in each: 2 in one and 5 in the other make two entries.
        // The steps are compared by address, so a hit needs the very same table.
        const RecordsKey key{list.offset, list.count, size, steps.data(), limit};
        if (const auto read = read_records_.find(key); read != read_records_.end()) {
            out.place = read->second.place;
            out.items = read->second.items;
            return;
        }
        walk(list, size, what, ListTest::COUNT_AND_OFFSET, limit, out.place, [&](std::uint64_t) {
            Record rec;
            // Taken before any field moves the stream, since WORMHOLE_NAME needs the record's own
            // offset.
            rec.at = in_.tell();
            // Room for the values of all steps is made at once, and `next` is the slot to fill.
            // value_count() therefore has to agree with what read_field() pushes: three values for
            // FLOAT3 or ANGLE3, none for NONE, one for the others.
            rec.values = values_.make(value_count(steps));
            std::size_t next = 0;
            for (const Step& step : steps) read_field(step, rec, next);
            out.items.push_back(std::move(rec));
        });
        if (!out.items.empty()) read_records_.emplace(key, out);
    }

    // The values of `step` into those of `rec` from `next` on.
    void read_field(const Step& step, Record& rec, std::size_t& next) {
        // `next` is the caller's counter, so each step goes on where the one before it stopped.
        const auto push = [&](Value value) { rec.values[next++] = value; };
        const auto push3 = [&](const Vec3& v) {
            for (const Value& value : v) push(value);
        };
        const FieldTraits& traits = field_traits(step.field);
        // A two-byte field is widened with zeros, so CODE and UINT16 can treat both widths alike.
        const auto word = [&] { return traits.word_bytes == 2 ? std::uint32_t{in_.u16()} : in_.u32(); };
        switch (traits.kind) {
        case FieldKind::FLOAT3: push3(vec3()); break;
        case FieldKind::ANGLE3: push3(angles(ValueKind::ANGLE)); break;
        case FieldKind::NONE: in_.skip(step.bytes); break;
        case FieldKind::CODE: push(code_value(*traits.codes, word())); break;
        case FieldKind::UINT16: push(number(ValueKind::UINT16, word())); break;
        case FieldKind::NAME: push(name_at(in_.u32())); break;
        case FieldKind::LEVEL_MODEL_NAME: push(level_model_name()); break;
        // This step takes no bytes from the record: the name is the id given to the record's own
        // offset.
        case FieldKind::WORMHOLE_NAME: push(wormhole_id(static_cast<std::uint32_t>(rec.at))); break;
        case FieldKind::WORMHOLE_ID: push(wormhole_id(in_.u32())); break;
        }
    }

    // The channel lists of the header at `header`, each read as far as
    // `config` (the config's animation at the same place) has keyframes.
    // Shared headers are read once, like shared lists.
    Animation animation(std::uint32_t header, std::uint32_t channels_at, std::size_t count,
                        const std::optional<Animation>& config) {
        // The limits start at 0, so channels past `count` compare equal and do not keep a shared
        // header from being found.
        AnimationKey key{header, channels_at, count, {}};
        // Without an animation in the config each limit is 0: the channels' places are still
        // learned, but no keyframe is read.
        for (std::size_t i = 0; i < count; ++i) key.limits[i] = config ? config->channels[i].items.size() : 0;
        if (const auto read = read_animations_.find(key); read != read_animations_.end()) return read->second;
        Animation anim = read_animation(header, channels_at, count, config);
        read_animations_.emplace(key, anim);
        return anim;
    }

    Animation read_animation(std::uint32_t header, std::uint32_t channels_at, std::size_t count,
                             const std::optional<Animation>& config) {
        PositionGuard guard(in_);
        Animation anim;
        anim.base_offset = header;
        std::array<ListRef, layout::TRANSFORM_CHANNEL_COUNT> lists{};
        in_.seek(std::uint64_t{header} + channels_at);
        // All the list references are read before the first walk, because they lie one after
        // another and a walk moves the stream away.
        for (std::size_t i = 0; i < count; ++i) lists[i] = in_.list_ref();
        for (std::size_t i = 0; i < count; ++i) {
            Channel& channel = anim.channels[i];
            const std::size_t limit = config ? config->channels[i].items.size() : 0;
            walk(lists[i], layout::KEYFRAME_SIZE, "keyframe channel", ListTest::COUNT_ONLY, limit, channel.place,
                 [&](std::uint64_t) {
                     Keyframe key;
                     read_mapped(KEYFRAME_FIELDS, in_.tell(), key);
                     channel.items.push_back(std::move(key));
                 });
        }
        return anim;
    }

    BackgroundModel background_model(const BackgroundModel& config) {
        namespace field = layout::background_model;
        BackgroundModel model;
        model.at = in_.tell();
        read_mapped(BACKGROUND_MODEL_FIELDS, model.at, model);
        in_.seek(model.at + field::ANIMATION);
        const std::uint32_t header = in_.u32();
        if (header != 0) {
            // The loop time lies in the header ahead of the shared reading, so it is read for each
            // model and kept in the model, not in the Animation that read_animations_ hands out.
            model.loop_time = float_at(std::uint64_t{header} + layout::background_animation::LOOP_TIME);
            model.animation = animation(header, layout::background_animation::CHANNELS, layout::TRANSFORM_CHANNEL_COUNT,
                                        config.animation);
        }
        return model;
    }

    Fog fog(std::uint32_t offset, std::uint32_t animation_offset) {
        PositionGuard guard(in_);
        Fog result;
        result.base_offset = offset;
        read_mapped(FOG_FIELDS, offset, result);
        // A named object of the same const type lets the conditional below give a reference. With
        // a temporary in its place the config's whole animation would be copied.
        const std::optional<Animation> none;
        if (animation_offset != 0) {
            result.animation = animation(animation_offset, 0, layout::FOG_CHANNEL_COUNT,
                                         config_.fog ? config_.fog->animation : none);
        }
        return result;
    }

    ItemGroup item_group(const ItemGroup& config) {
        namespace field = layout::item_group;
        ItemGroup group;
        group.at = in_.tell();
        const auto at = [&](std::uint32_t offset) { in_.seek(group.at + offset); };
        read_mapped(ITEM_GROUP_FIELDS, group.at, group);
        at(field::ANIMATION);
        if (const std::uint32_t header = in_.u32(); header != 0) {
            group.animation = animation(header, 0, layout::TRANSFORM_CHANNEL_COUNT, config.animation);
        }
        at(field::COLLISION_GRID);
        read_mapped(COLLISION_GRID_FIELDS, in_.tell(), group.grid);
        // read_mapped() leaves the stream at the start of the grid, so the same bytes are read a
        // second time, now as a CollisionGrid beside the values with their texts.
        group.base_grid = read_collision_grid(in_);
        // In the order the extraction reads them, which numbers the
        // wormholes.
        for (std::size_t i = 0; i < ITEM_GROUP_LISTS.size(); ++i) {
            const ObjectList& list = ITEM_GROUP_LISTS[i];
            at(list.list_offset);
            const ListRef ref = in_.list_ref();
            read_records(ref, list.record_size, list.steps, group.lists[i], list.list_name,
                         config.lists[i].items.size());
        }
        return group;
    }

    std::span<const std::uint8_t> bytes_;
    const StageModel& config_;
    TextStore& texts_;
    ValueStore& values_;
    // Has to stay declared before `in_`, whose constructor is given it: members are initialised in
    // the order of their declaration.
    Diagnostics silent_;
    StageStream in_;
    WormholeIdTable wormholes_;
    std::array<char, VALUE_TEXT_MAX_CHARS> room_;

    struct RecordsKey {
        std::uint32_t offset;
        std::uint32_t count;
        std::uint32_t stride;
        const Step* steps;
        std::size_t limit;
        auto operator<=>(const RecordsKey&) const = default;
    };
    std::map<RecordsKey, List<Record>> read_records_;
    struct AnimationKey {
        std::uint32_t header;
        std::uint32_t channels_at;
        std::size_t count;
        std::array<std::size_t, layout::TRANSFORM_CHANNEL_COUNT> limits;
        auto operator<=>(const AnimationKey&) const = default;
    };
    std::map<AnimationKey, Animation> read_animations_;
};

}  // namespace

// What the reader keeps goes into the model's own stores, so it lives on with the model after the
// reader is gone. The config has to be read before this, since it sets how far each list is read.
void read_base(std::span<const std::uint8_t> base, ByteReaders readers, const StageModel& config, StageModel& model) {
    BaseReader reader(base, readers, config, model.texts, model.values);
    reader.read(model);
}

}  // namespace pellor::build_detail
