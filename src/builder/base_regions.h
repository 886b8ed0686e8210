// The base's regions: the byte ranges its parts reach, and which of them
// more than one part reaches (a list shared by two item groups, lists that
// overlap, a name two records use). A part whose bytes are its own may be
// rewritten in place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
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

// What of the base a build keeps where it is, part by part: nothing whose
// bytes run past the base's end, or lie in its header, once the stage grows
// or its header is rewritten (the extraction would read those bytes anew).
// The first build on a base keeps them and notes that it did; only when its
// stage then grew or changed its header is the build made again, guarded,
// laying such parts out anew and naming the first of each kind.
class BaseReach {
public:
    // A guarded build keeps what lies wholly at or past `beyond`, which no
    // stage it lays out reaches.
    BaseReach(std::uint64_t base_size, bool guarded, std::uint64_t beyond = UINT64_MAX)
        : size_(base_size), guarded_(guarded), beyond_(beyond) {}

    // Whether the part named by `what()` may keep the base's bytes
    // [begin, begin + size) where they are.
    template <class What>
    bool keeps(std::uint64_t begin, std::uint64_t size, What&& what) {
        if (within(begin, size)) return true;
        risky_ = true;
        if (!guarded_) return true;
        if (begin >= beyond_) {
            lowest_beyond_ = std::min(lowest_beyond_, begin);
            return true;
        }
        // Had the stage stayed shorter, this part could have stayed.
        far_ = far_ || begin >= size_;
        laid_anew(begin, size, what);
        return false;
    }

    // A part laid out anew for a reason of its own (the config changed it):
    // noted all the same when the base could not have given it.
    template <class What>
    void laid_anew(std::uint64_t begin, std::uint64_t size, What&& what) {
        if (within(begin, size)) return;
        std::string& first = past_end(begin, size) ? past_end_ : in_header_;
        if (first.empty()) first = what();
    }

    // Whether records that hold offsets may stay where they are while other
    // parts of the base reach their bytes: not on a guarded build, since an
    // offset written into them would change what those parts read.
    bool keeps_shared() {
        risky_ = true;
        return !guarded_;
    }

    bool guarded() const { return guarded_; }
    // Some part kept bytes that the guarded build would not.
    bool risky() const { return risky_; }
    // Some part laid out anew lay wholly past the end of the base.
    bool far() const { return far_; }
    // The first byte of the lowest part kept for lying past `beyond`.
    std::uint64_t lowest_beyond() const { return lowest_beyond_; }
    // The first part laid out anew for each reason, or empty.
    const std::string& past_end() const { return past_end_; }
    const std::string& in_header() const { return in_header_; }

private:
    bool past_end(std::uint64_t begin, std::uint64_t size) const { return begin >= size_ || size > size_ - begin; }
    bool within(std::uint64_t begin, std::uint64_t size) const {
        return size == 0 || (!past_end(begin, size) && begin >= layout::header::SIZE);
    }

    std::uint64_t size_;
    bool guarded_;
    std::uint64_t beyond_;
    bool risky_ = false;
    bool far_ = false;
    std::uint64_t lowest_beyond_ = UINT64_MAX;
    std::string past_end_;
    std::string in_header_;
};

// The regions of the parts of `base` (the model read from `bytes`).
BaseRegions base_regions(const StageModel& base, std::span<const std::uint8_t> bytes, ByteReaders readers);

// The length of the base's name at `offset`, when it ends within the bytes
// the config shows of a name; a longer one is never rewritten in place (nor
// looked at further, so that many records naming one long run of bytes cost
// no more than the config shows of them).
std::optional<std::uint32_t> base_name_length(std::span<const std::uint8_t> bytes, std::uint32_t offset);

}  // namespace pellor::build_detail
