// The config's records counted against the size bound before any of them is
// read into the model, so that a small config asking for a huge stage is
// refused in time and memory in proportion to the config: the model of an
// item group takes more memory than its record in the stage.
#include <array>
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

std::uint64_t record_past_bound(std::span<const std::uint8_t> config, std::uint64_t bound, bool on_base) {
    RecordCount count(bound, on_base);
    XmlRefusal refusal;
    // A config that is not well-formed is the reader's to report.
    read_xml(config, count, refusal);
    return count.past();
}

}  // namespace pellor::build_detail
