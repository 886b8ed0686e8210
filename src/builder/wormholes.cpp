// The destinations of the wormholes, linked once every record is laid out.
#include "builder/wormholes.h"

#include <algorithm>

#include "builder/same_text.h"

namespace pellor::build_detail {

void WormholeLinks::add_record(const Value& name, std::uint32_t at, const std::uint64_t* base_at) {
    if (!name.none) names_.emplace(name.text, at);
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
    std::uint32_t next_unheld = 1;
    for (const Destination& d : destinations_) {
        std::uint32_t target = 0;
        if (const auto named = names_.find(d.value->text); named != names_.end() && d.value->text != "-1") {
            target = named->second;
        } else if (d.base != nullptr && same(*d.value, *d.base)) {
            const auto moved = moved_.find(d.base_word);
            target = moved != moved_.end() ? moved->second : d.base_word;
        } else if (const auto given = unnamed.find(d.value->text); given != unnamed.end()) {
            target = given->second;
        } else {
            // Odd offsets: every record this builder lays out is on a 4-byte
            // boundary.
            while (std::binary_search(records.begin(), records.end(), next_unheld)) next_unheld += 2;
            target = next_unheld;
            next_unheld += 2;
            unnamed.emplace(d.value->text, target);
        }
        links.push_back({d.at, target});
    }
    return links;
}

}  // namespace pellor::build_detail
