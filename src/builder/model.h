// What the builder knows of a stage: the values of its XML config, each with
// the text it has in the config and its bits in the stage file. A config is
// read into this model, and so is the base, its texts formatted as the
// extraction prints them; the layout compares the two texts of a value to
// tell what the config changed.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collision/collision.h"
#include "platform/platform.h"
#include "stage/config.h"
#include "stage/stage.h"

namespace pellor::build_detail {

// Texts the values of a model point at, kept for the length of a build in
// blocks that never move, so that a value holds no string of its own.
class TextStore {
public:
    std::string_view keep(std::string_view text);

private:
    static constexpr std::size_t BLOCK_SIZE = 1 << 16;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

// One value. `bits` is the field as the stage file holds it (a float's bit
// pattern, an angle word, a code); names keep their bytes in the text.
// `none` marks a name that is not there at all (offset 0), as opposed to an
// empty one, and an id the base does not have; it has no text. The text lies
// in the model's TextStore, the base's bytes or the code tables. Sixteen
// bytes, as a model holds millions of them: the text as a pointer and a
// 32-bit length, `none` as a pointer to a mark of its own.
class Value {
public:
    Value() = default;
    Value(std::string_view text, std::uint32_t value_bits) : bits(value_bits) { set_text(text); }

    std::string_view text() const { return none() ? std::string_view() : std::string_view(data_, size_); }
    bool none() const { return data_ == &NONE_MARK; }
    // A text of 4 GiB or more (which no config of at most 4 GiB gives in
    // UTF-8, but for one in UTF-16 of mostly three-byte characters, which no
    // number or name is) keeps its first 4 GiB - 1 bytes: still too long for
    // any field that reads it.
    void set_text(std::string_view text) {
        data_ = text.data();
        size_ = text.size() > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(text.size());
    }
    void set_none() {
        data_ = &NONE_MARK;
        size_ = 0;
    }

    // Compared for every value of a base's part: mostly numbers of 8 to 16
    // bytes, compared as two words that overlap in the middle.
    bool same_text(const Value& other) const {
        if (data_ == other.data_) return size_ == other.size_;
        if (size_ != other.size_ || none() != other.none()) return false;
        if (size_ >= 8 && size_ <= 16) {
            return same_word(data_, other.data_) && same_word(data_ + size_ - 8, other.data_ + size_ - 8);
        }
        if (size_ > 16) return std::memcmp(data_, other.data_, size_) == 0;
        for (std::uint32_t at = 0; at < size_; ++at) {
            if (data_[at] != other.data_[at]) return false;
        }
        return true;
    }

private:
    static bool same_word(const char* a, const char* b) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return x == y;
    }

    static constexpr char NONE_MARK = 0;
    const char* data_ = nullptr;
    std::uint32_t size_ = 0;

public:
    std::uint32_t bits = 0;
};
static_assert(sizeof(Value) == 16 || sizeof(void*) != 8);

using Vec3 = std::array<Value, 3>;

// The values of a model's records, kept like its texts in blocks that never
// move, so that a record holds a span of them rather than a heap block of
// its own.
class ValueStore {
public:
    // `count` values, each as a Value is made.
    std::span<Value> make(std::size_t count);
    std::span<Value> copy(std::span<const Value> values);

private:
    static constexpr std::size_t BLOCK_VALUES = 1 << 12;
    std::vector<std::unique_ptr<Value[]>> blocks_;
    Value* next_ = nullptr;
    std::size_t left_ = 0;
};

// Where a list lies in the base (count and offset as the base holds them);
// nothing for a list read from a config.
struct Place {
    ListRef ref;
    bool in_base = false;
    // The records of the list that start inside the base file (those a walk
    // visits). Of these the model holds at most as many as the config has at
    // the same place: a list of another length is laid out anew anyway.
    std::uint64_t count = 0;
    // Some of its records start at or past the end of the file.
    bool cut = false;
};

// An object record, or a start position: the values of its fields in the
// order of its steps, three for each vector, none for the bytes not used.
// Its values lie in the model's ValueStore: the copies of a record share
// them.
struct Record {
    std::span<Value> values;
    std::uint64_t at = 0;       // in the base: the record's first byte
    std::uint64_t source = 0;   // in the config: the element's offset + 1
};

// The items of a list. A copy shares them with the list it was made from
// until either is changed, so that a list (or an animation) that many item
// groups of the base share is held once however often it is read.
template <class T>
class Items {
public:
    std::size_t size() const { return items_ ? items_->size() : 0; }
    bool empty() const { return size() == 0; }
    const T& operator[](std::size_t i) const { return (*items_)[i]; }
    T& operator[](std::size_t i) { return own()[i]; }
    const T* data() const { return items_ ? items_->data() : nullptr; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    T* begin() { return own().data(); }
    T* end() { return own().data() + size(); }
    const T& back() const { return items_->back(); }
    T& back() { return own().back(); }
    void push_back(T item) { own().push_back(std::move(item)); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        return own().emplace_back(std::forward<Args>(args)...);
    }

private:
    std::vector<T>& own() {
        if (!items_) {
            items_ = std::make_shared<std::vector<T>>();
        } else if (items_.use_count() > 1) {
            items_ = std::make_shared<std::vector<T>>(*items_);
        }
        return *items_;
    }

    std::shared_ptr<std::vector<T>> items_;
};

template <class T>
struct List {
    Items<T> items;
    Place place;
    // In a config: its element is there. A keyframe channel's shows in the
    // extraction when its count is not 0, keyframes in the file or not.
    bool shown = false;
};

// The values of a record of a mapping (stage/config.h), in its order.
template <std::size_t N>
struct MappedValues {
    std::array<Value, N> values;
};

struct Keyframe : MappedValues<KEYFRAME_FIELDS.size()> {};

using Channel = List<Keyframe>;

// An animation header: six channels (rotation x, y, z, position x, y, z) or
// the fog's five.
struct Animation {
    std::array<Channel, layout::TRANSFORM_CHANNEL_COUNT> channels;
    std::uint32_t base_offset = 0;  // of the header in the base; 0 for none
};

// Its name and placement, as BACKGROUND_MODEL_FIELDS lists them.
struct BackgroundModel : MappedValues<BACKGROUND_MODEL_FIELDS.size()> {
    std::uint64_t at = 0;    // in the base: the record's first byte
    std::uint64_t source = 0;  // in the config: the element's offset + 1
    // The loop time and the channels, when the model has an animation.
    std::optional<Value> loop_time;
    std::optional<Animation> animation;
};

// Its type and values, as FOG_FIELDS lists them.
struct Fog : MappedValues<FOG_FIELDS.size()> {
    std::uint64_t source = 0;
    std::optional<Animation> animation;
    std::uint32_t base_offset = 0;
};

struct CollisionGridValues : MappedValues<COLLISION_GRID_FIELDS.size()> {};

struct FalloutPlane : MappedValues<FALLOUT_PLANE_FIELDS.size()> {};

// Its own values as ITEM_GROUP_FIELDS lists them, its animation, grid and lists.
struct ItemGroup : MappedValues<ITEM_GROUP_FIELDS.size()> {
    std::uint64_t source = 0;
    std::optional<Animation> animation;
    CollisionGridValues grid;
    std::array<List<Record>, ITEM_GROUP_LISTS.size()> lists;
    std::uint64_t at = 0;  // in the base: the record's first byte
    CollisionGrid base_grid;  // in the base
};

struct StageModel {
    StageModel() = default;
    StageModel(const StageModel&) = delete;
    StageModel& operator=(const StageModel&) = delete;

    // What the texts of the config's values point into.
    TextStore texts;
    // What the values of its records lie in.
    ValueStore values;

    List<Record> starts;
    std::optional<FalloutPlane> fallout_plane;
    std::uint32_t fallout_offset = 0;  // in the base
    List<BackgroundModel> background_models;
    std::optional<Fog> fog;
    List<ItemGroup> item_groups;
};

// The values of the steps of a record, in order (SKIP and WORMHOLE_NAME
// counted as what they hold: none and one).
std::size_t value_count(std::span<const Step> steps);

// ---------------------------------------------------------------------------
// Texts and bits, one pair of functions per kind of value, so that the
// config reader and the base reader cannot disagree.

enum class ValueKind : std::uint8_t {
    FLOAT,      // "%f" of a single
    ANGLE,      // an angle word in degrees
    RAW_ANGLE,  // an angle word as the number it is (initialRotation)
    COUNT,      // an unsigned word as "%f" (collision grid counts)
    UINT16,     // "%u" (animGroupId)
    INT32,      // "%d" (wormhole ids)
};

// The text the extraction prints for `bits`.
std::string value_text(ValueKind kind, std::uint32_t bits);
// The same text written into `room`, which it lies in.
inline constexpr std::size_t VALUE_TEXT_MAX_CHARS = 320;
std::string_view value_text(ValueKind kind, std::uint32_t bits, std::span<char, VALUE_TEXT_MAX_CHARS> room);
// The bits of a text; empty when the text is not of the kind.
std::optional<std::uint32_t> value_bits(ValueKind kind, std::string_view text);
// The double of a text as the extraction writes numbers (an optional '-',
// digits, a point and six decimals) with at most 15 digits, read without
// from_chars but as it reads it; nothing for any other text. With at most
// 15 digits the digits as a whole number are exact in a double, and so is
// 10^6, so their quotient is the one correctly rounded division that
// from_chars makes too.
inline std::optional<double> six_decimals_value(std::string_view text) {
    constexpr std::size_t FAST_DIGITS_MAX = 15;
    const std::size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() < first + 8 || text.size() - first - 1 > FAST_DIGITS_MAX) return std::nullopt;
    const std::size_t point = text.size() - 7;
    if (text[point] != '.') return std::nullopt;
    std::uint64_t whole = 0;
    for (std::size_t at = first; at < text.size(); ++at) {
        if (at == point) continue;
        const unsigned digit = static_cast<unsigned char>(text[at]) - unsigned{'0'};
        if (digit > 9) return std::nullopt;
        whole = whole * 10 + digit;
    }
    const double value = static_cast<double>(whole) / 1e6;
    return first != 0 ? -value : value;
}
// Whether `text`, which value_bits refuses, is a number past the range of
// `kind` (a float's, or a double's for the angles) rather than no number.
bool value_past_range(ValueKind kind, std::string_view text);

// The text of a code, or "" (with `none`) for a code without one.
Value code_value(const CodeTable& table, std::uint32_t code);

// ---------------------------------------------------------------------------
// Reading.

// Reads the config. False when it cannot be built: an error line for each
// value not of its type (the first 20, then "<config>: ... and N more
// errors"), then one for what ended the reading (not well-formed XML, a
// document type, another root), at its line.
// `read_up_to` is as at read_xml.
bool read_config(std::span<const std::uint8_t> config, std::string_view path, StageModel& model, Diagnostics& diag,
                 const std::function<void(std::size_t)>& read_up_to = {});

// Counts the records of the config's lists, item groups and keyframes
// against `bound`, the largest stage: the offset + 1 of the element whose
// record makes the least stage they need larger, or 0 when none does. On a
// base the least stage holds the largest list; without one, all of them.
// `read_up_to` is as at read_xml.
std::uint64_t record_past_bound(std::span<const std::uint8_t> config, std::uint64_t bound, bool on_base,
                                const std::function<void(std::size_t)>& read_up_to = {});
// The bytes of records the config's elements can ask for at most, from a
// look at its bytes alone (every start tag of an item group, a list's
// record, a keyframe, a start or a background model, wherever it stands):
// the count above never passes a bound of the header and this much. The
// largest number for a config with a byte 0 (in UTF-16, say), which is not
// looked into.
std::uint64_t records_at_most(std::span<const std::uint8_t> config,
                              const std::function<void(std::size_t)>& read_up_to = {});

// Reads a new-format stage into the model as the extraction reads it, each
// list as far as `config` has records at its place, so that the work is
// bounded by the config however the base's lists are shared; its names point
// into `base`, which must outlive the model.
void read_base(std::span<const std::uint8_t> base, ByteReaders readers, const StageModel& config, StageModel& model);

// Where the item groups' collision comes from: what the OBJ gives each item
// group of the config (null without an OBJ), and the names and the
// diagnostics for the messages of the collision layout.
struct CollisionMade {
    std::size_t item_group;
    std::uint64_t base_triangles;
    std::uint64_t triangles;
};

struct CollisionSource {
    const std::vector<ObjGroup>* obj_groups = nullptr;
    std::string_view obj_path;
    std::string_view config_path;
    std::span<const std::uint8_t> config;  // for the lines of its elements
    Diagnostics* diag = nullptr;
    // The item groups whose triangles were made from the OBJ, for the
    // report: index, triangles in the base, triangles made. Null for none.
    std::vector<CollisionMade>* made = nullptr;
};

enum class LayoutResult {
    LAID_OUT,
    TOO_LARGE,  // larger than `max_size` bytes, at the element `error_source`
    FAILED,     // an item group's collision could not be laid out; reported
};

// The parts of the base laid out anew because its bytes could not give
// them (the first of each kind, in the config's order), for the warnings.
struct AnewParts {
    std::string past_end;   // bytes past the end of the base
    std::string in_header;  // bytes in the header, which the stage rewrites
};

// Lays out the stage, on the base when `base` is not null (`base_bytes` its
// file, `big_endian` its byte order).
LayoutResult lay_out_stage(const StageModel& config, const StageModel* base, std::span<const std::uint8_t> base_bytes,
                           bool big_endian, const StageBound& bound, const CollisionSource& collision,
                           std::vector<std::uint8_t>& stage, std::uint64_t& error_source, AnewParts& anew);

}  // namespace pellor::build_detail
