// Wormholes: each destination is the record its id names. An id that names
// no record of the config (-1 never does: the extraction gives it once its
// table is full) leads where the base's destination led, when the base's
// text is the same (moved with its record); any other gets an offset no
// record holds, one per id, so that every id reads back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "builder/model.h"

namespace pellor::build_detail {

class WormholeLinks {
public:
    // A wormhole record laid out at `at` with the id `name`; `base_at` is
    // the base's record it was laid out from (null for none).
    void add_record(const Value& name, std::uint32_t at, const std::uint64_t* base_at);
    // A destination word at `at` (`base` and `base_word` the base's value
    // and word, or null and 0).
    void add_destination(std::uint32_t at, const Value& value, const Value* base, std::uint32_t base_word);

    struct Link {
        std::uint32_t at;
        std::uint32_t target;
    };
    // The word of each destination, once every record is laid out.
    std::vector<Link> links() const;

private:
    struct Destination {
        std::uint32_t at;
        const Value* value;
        const Value* base;
        std::uint32_t base_word;
    };

    std::unordered_map<std::string_view, std::uint32_t> names_;
    std::unordered_map<std::uint32_t, std::uint32_t> moved_;
    std::vector<std::uint32_t> records_;
    std::vector<Destination> destinations_;
};

// The runs of wormhole records in the base: lists whose records overlap,
// record for record, are one run. A record two lists share has one offset,
// so one id; laid out anew, the run is copied whole, once, and each list
// points into the copy at its own place, so that the records it shares stay
// shared.
class WormholeRuns {
public:
    WormholeRuns() = default;
    explicit WormholeRuns(const StageModel& base);

    struct Run {
        std::uint32_t begin;
        std::uint64_t size;  // in bytes
    };
    // The run holding the base's list at `offset`.
    std::optional<Run> run_of(std::uint32_t offset) const;

private:
    struct Span {
        std::uint64_t begin;
        std::uint64_t end;
    };
    // By their first byte's offset modulo the record size, then by it.
    std::vector<Span> runs_;
};

}  // namespace pellor::build_detail
