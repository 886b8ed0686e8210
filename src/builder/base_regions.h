// The base's regions: the byte ranges its parts reach, and which of them
// more than one part reaches (a list shared by two item groups, lists that
// overlap, a name two records use). A part whose bytes are its own may be
// rewritten in place.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "builder/model.h"

namespace pellor::build_detail {

class BaseRegions {
public:
    void add(std::uint64_t begin, std::uint64_t size) {
        if (size != 0) regions_.push_back({begin, begin + size});
    }

    void settle();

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

// The regions of the parts of `base` (the model read from `bytes`).
BaseRegions base_regions(const StageModel& base, std::span<const std::uint8_t> bytes, ByteReaders readers);

// The length of the base's name at `offset`, when it ends within the bytes
// the config shows of a name; a longer one is never rewritten in place (nor
// looked at further, so that many records naming one long run of bytes cost
// no more than the config shows of them).
std::optional<std::uint32_t> base_name_length(std::span<const std::uint8_t> bytes, std::uint32_t offset);

}  // namespace pellor::build_detail
