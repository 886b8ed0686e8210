// The config's records counted against the size bound before any of them is
// read into the model, so that a small config asking for a huge stage is
// refused in time and memory in proportion to the config: the model of an
// item group takes more memory than its record in the stage.
#include <array>
#include <cstring>
#include <vector>

#include "builder/model.h"
#include "builder/names.h"
#include "builder/xml_events.h"

namespace pellor::build_detail {

namespace {

class RecordCount final : public XmlEvents {
public:
    RecordCount(std::uint64_t bound, bool on_base) : bound_(bound), on_base_(on_base) {}

    bool start(const char* name, const char**) override {
        const XmlElementId id = element_id(name);
        const XmlElementId parent = open_.empty() ? XML_ELEMENT_INVALID : open_.back();
        const XmlElementId grandparent = open_.size() < 2 ? XML_ELEMENT_INVALID : open_[open_.size() - 2];
        open_.push_back(id);
        if (open_.size() == 2) owner_ = offset() + 1;
        if (open_.size() == 2) {
            switch (id) {
            case XML_ELEMENT_START: add(starts_, layout::START_SIZE); break;
            case XML_ELEMENT_BACKGROUND_MODEL: add(background_models_, layout::BACKGROUND_MODEL_SIZE); break;
            case XML_ELEMENT_ITEM_GROUP:
                lists_ = {};
                add(item_groups_, layout::ITEM_GROUP_SIZE);
                break;
            default: break;
            }
        } else if (open_.size() == 3 && parent == XML_ELEMENT_ITEM_GROUP) {
            if (const ObjectList* list = find_object_list(id)) {
                add(lists_[static_cast<std::size_t>(list - ITEM_GROUP_LISTS.data())], list->record_size, owner_);
            }
        } else if (id == XML_ELEMENT_KEYFRAME && grandparent == XML_ELEMENT_ANIM_KEYFRAMES) {
            if (parent != channel_) keyframes_ = 0;
            channel_ = parent;
            add(keyframes_, layout::KEYFRAME_SIZE, owner_);
        }
        return false;
    }

    void end(const Text&) override {
        if (open_.back() == XML_ELEMENT_ANIM_KEYFRAMES) channel_ = XML_ELEMENT_INVALID;
        open_.pop_back();
    }

    // The offset + 1 of the element that passed the bound, or 0.
    std::uint64_t past() const { return past_; }

private:
    // One more record of `size` bytes in a list that has `records` bytes so
    // far. On a base, lists the base's item groups share stay one in the
    // stage, so only the largest list counts; without one every record is
    // laid out. The refusal names the element, or the part a list's records
    // are of (`source`: its offset + 1), as the layout would.
    void add(std::uint64_t& records, std::uint32_t size, std::uint64_t source = 0) {
        records += size;
        total_ += size;
        const std::uint64_t least = layout::header::SIZE + (on_base_ ? records : total_);
        if (least > bound_ && past_ == 0) {
            past_ = source != 0 ? source : offset() + 1;
            throw XmlRefusal{line(), "past the bound"};
        }
    }

    std::uint64_t bound_;
    bool on_base_;
    std::vector<XmlElementId> open_;
    std::uint64_t starts_ = 0;
    std::uint64_t background_models_ = 0;
    std::uint64_t item_groups_ = 0;
    std::array<std::uint64_t, ITEM_GROUP_LISTS.size()> lists_{};
    XmlElementId channel_ = XML_ELEMENT_INVALID;
    std::uint64_t keyframes_ = 0;
    std::uint64_t owner_ = 0;  // the offset + 1 of the open child of the root
    std::uint64_t total_ = 0;
    std::uint64_t past_ = 0;
};

}  // namespace

namespace {

// The kinds of element the count adds a record for, each with its record's
// size.
struct CountedKind {
    std::string_view name;
    std::uint32_t size;
};

constexpr std::size_t COUNTED_KINDS = ITEM_GROUP_LISTS.size() + 4;

constexpr std::array<CountedKind, COUNTED_KINDS> counted_kinds() {
    std::array<CountedKind, COUNTED_KINDS> kinds{};
    std::size_t at = 0;
    kinds[at++] = {config_element_name(XML_ELEMENT_START), layout::START_SIZE};
    kinds[at++] = {config_element_name(XML_ELEMENT_BACKGROUND_MODEL), layout::BACKGROUND_MODEL_SIZE};
    kinds[at++] = {config_element_name(XML_ELEMENT_ITEM_GROUP), layout::ITEM_GROUP_SIZE};
    kinds[at++] = {config_element_name(XML_ELEMENT_KEYFRAME), layout::KEYFRAME_SIZE};
    for (const ObjectList& list : ITEM_GROUP_LISTS) kinds[at++] = {config_element_name(list.element), list.record_size};
    return kinds;
}

constexpr std::array<CountedKind, COUNTED_KINDS> COUNTED = counted_kinds();

bool ends_name(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

// The counted kinds by the first byte of their name: most '<' start an end
// tag or an element that adds no record, and are passed over with one look.
struct KindsByFirstByte {
    std::array<std::uint8_t, 256> first{};  // index into COUNTED + 1; 0 for none
    std::array<std::uint8_t, COUNTED_KINDS> next{};  // the next kind of the same first byte + 1
};

constexpr KindsByFirstByte kinds_by_first_byte() {
    KindsByFirstByte by;
    for (std::size_t i = COUNTED_KINDS; i-- > 0;) {
        const auto byte = static_cast<unsigned char>(COUNTED[i].name[0]);
        by.next[i] = by.first[byte];
        by.first[byte] = static_cast<std::uint8_t>(i + 1);
    }
    return by;
}

constexpr KindsByFirstByte BY_FIRST_BYTE = kinds_by_first_byte();

}  // namespace

std::uint64_t records_at_most(std::span<const std::uint8_t> config, const std::function<void(std::size_t)>& read_up_to) {
    // A byte 0 may be part of a document in UTF-16, whose names are not
    // their ASCII bytes: no bound is read from its bytes.
    constexpr std::uint64_t UNKNOWN = ~std::uint64_t{0};
    constexpr std::size_t PIECE = std::size_t{1} << 20;
    const auto* const data = config.data();
    std::uint64_t total = 0;
    for (std::size_t start = 0; start < config.size(); start += PIECE) {
        const std::size_t end = std::min(config.size(), start + PIECE);
        if (std::memchr(data + start, 0, end - start) != nullptr) return UNKNOWN;
        // Every start tag of a counted element is '<', its name and a blank,
        // '/' or '>': counting those (in comments and sections too) counts
        // each record at least once.
        for (std::size_t at = start; at < end;) {
            const void* found = std::memchr(data + at, '<', end - at);
            if (found == nullptr) break;
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data) + 1;
            if (at == config.size()) break;
            for (std::size_t k = BY_FIRST_BYTE.first[data[at]]; k != 0; k = BY_FIRST_BYTE.next[k - 1]) {
                const CountedKind& kind = COUNTED[k - 1];
                if (config.size() - at <= kind.name.size() ||
                    std::memcmp(data + at, kind.name.data(), kind.name.size()) != 0 ||
                    !ends_name(data[at + kind.name.size()])) {
                    continue;
                }
                total += kind.size;
                break;
            }
        }
        if (read_up_to) read_up_to(end);
    }
    return total;
}

std::uint64_t record_past_bound(std::span<const std::uint8_t> config, std::uint64_t bound, bool on_base,
                                const std::function<void(std::size_t)>& read_up_to) {
    RecordCount count(bound, on_base);
    XmlRefusal refusal;
    // A config that is not well-formed is the reader's to report.
    read_xml(config, count, refusal, read_up_to);
    return count.past();
}

}  // namespace pellor::build_detail
