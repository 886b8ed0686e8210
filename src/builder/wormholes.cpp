// The destinations of the wormholes, linked once every record is laid out.
#include "builder/wormholes.h"

#include <algorithm>
#include <iterator>

#include "builder/same_text.h"

namespace pellor::build_detail {

void WormholeLinks::add_record(const Value& name, std::uint32_t at, const std::uint64_t* base_at) {
    if (!name.none()) names_.emplace(name.text(), at);
    if (base_at != nullptr) moved_.emplace(static_cast<std::uint32_t>(*base_at), at);
    records_.push_back(at);
}

void WormholeLinks::add_destination(std::uint32_t at, const Value& value, const Value* base, std::uint32_t base_word) {
    destinations_.push_back({at, &value, base, base_word});
}

std::vector<WormholeLinks::Link> WormholeLinks::links() const {
    std::vector<Link> links;
    links.reserve(destinations_.size());
    std::unordered_map<std::string_view, std::uint32_t> unnamed;
    std::vector<std::uint32_t> records = records_;
    std::sort(records.begin(), records.end());
    const auto held = [&](std::uint32_t offset) { return std::binary_search(records.begin(), records.end(), offset); };
    // The base's words kept where no record of this stage lies: no offset
    // handed out may be one of them.
    std::vector<std::uint32_t> kept;
    const auto kept_word = [&](const Destination& d) -> const std::uint32_t* {
        if (names_.contains(d.value->text()) && d.value->text() != "-1") return nullptr;
        if (d.base == nullptr || !same(*d.value, *d.base) || moved_.contains(d.base_word) || held(d.base_word)) {
            return nullptr;
        }
        return &d.base_word;
    };
    for (const Destination& d : destinations_) {
        if (const std::uint32_t* word = kept_word(d)) kept.push_back(*word);
    }
    std::sort(kept.begin(), kept.end());
    std::uint32_t next_unheld = 1;
    for (const Destination& d : destinations_) {
        std::uint32_t target = 0;
        if (const auto named = names_.find(d.value->text()); named != names_.end() && d.value->text() != "-1") {
            target = named->second;
        } else if (const auto moved = moved_.find(d.base_word);
                   d.base != nullptr && same(*d.value, *d.base) && moved != moved_.end()) {
            target = moved->second;
        } else if (const std::uint32_t* word = kept_word(d)) {
            // Where a record of this stage lies now, the base's word would
            // name that record: such a destination gets an offset of its own.
            target = *word;
        } else if (const auto given = unnamed.find(d.value->text()); given != unnamed.end()) {
            target = given->second;
        } else {
            // Odd offsets: every record this builder lays out is on a 4-byte
            // boundary.
            while (held(next_unheld) || std::binary_search(kept.begin(), kept.end(), next_unheld)) next_unheld += 2;
            target = next_unheld;
            next_unheld += 2;
            unnamed.emplace(d.value->text(), target);
        }
        links.push_back({d.at, target});
    }
    return links;
}

namespace {

constexpr std::size_t wormhole_list_index() {
    for (std::size_t i = 0; i < ITEM_GROUP_LISTS.size(); ++i) {
        for (const Step& step : ITEM_GROUP_LISTS[i].steps) {
            if (step.field == Field::WORMHOLE_NAME) return i;
        }
    }
    return ITEM_GROUP_LISTS.size();
}
constexpr std::size_t WORMHOLE_LIST = wormhole_list_index();
static_assert(WORMHOLE_LIST < ITEM_GROUP_LISTS.size());
constexpr std::uint32_t WORMHOLE_SIZE = ITEM_GROUP_LISTS[WORMHOLE_LIST].record_size;

// Lists whose first records lie apart by no multiple of the record size
// share no record: their runs are kept apart by that remainder, so that each
// record laid out keeps its place on a 4-byte boundary.
std::uint64_t phase(std::uint64_t offset) { return offset % WORMHOLE_SIZE; }
bool before(std::uint64_t a, std::uint64_t b) { return phase(a) != phase(b) ? phase(a) < phase(b) : a < b; }

}  // namespace

WormholeRuns::WormholeRuns(const StageModel& base) {
    std::vector<Span> lists;
    for (const ItemGroup& g : base.item_groups.items) {
        const Place& place = g.lists[WORMHOLE_LIST].place;
        if (!place.in_base || place.count == 0) continue;
        lists.push_back({place.ref.offset, place.ref.offset + place.count * WORMHOLE_SIZE});
    }
    std::sort(lists.begin(), lists.end(), [](const Span& a, const Span& b) { return before(a.begin, b.begin); });
    for (const Span& list : lists) {
        if (!runs_.empty() && phase(runs_.back().begin) == phase(list.begin) && list.begin < runs_.back().end) {
            runs_.back().end = std::max(runs_.back().end, list.end);
        } else {
            runs_.push_back(list);
        }
    }
}

std::optional<WormholeRuns::Run> WormholeRuns::run_of(std::uint32_t offset) const {
    // The runs of one phase are apart: the last one of the list's phase that
    // starts at or before it holds it.
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), std::uint64_t{offset},
                                        [](std::uint64_t at, const Span& run) { return before(at, run.begin); });
    if (after == runs_.begin() || phase(std::prev(after)->begin) != phase(offset)) return std::nullopt;
    return Run{static_cast<std::uint32_t>(std::prev(after)->begin), std::prev(after)->end - std::prev(after)->begin};
}

}  // namespace pellor::build_detail
