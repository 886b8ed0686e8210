// An item group's collision triangles and cell table: a part of the stage
// of their own, laid out by one function that gives the two words of the
// group's collision grid.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <span>
#include <string_view>
#include <vector>

#include "builder/base_regions.h"
#include "builder/model.h"
#include "builder/xml_events.h"
#include "collision/collision.h"
#include "stage/stage.h"

namespace pellor::build_detail {

struct CollisionPart {
    std::uint32_t item_group_index;  // in the config
    std::uint64_t source;            // of the item group in the config (its offset + 1)
    // The grid as the config gives it (its two offsets 0).
    CollisionGrid grid;
    // The grid of the base's item group of the same index, or null.
    const CollisionGrid* base_grid;
    // The config's start, step or count is not the base's.
    bool grid_changed;
};

// The offsets of the group's triangle records and cell table.
struct CollisionWords {
    std::uint32_t triangles_offset = 0;
    std::uint32_t cells_offset = 0;
};

// The collision parts of one stage, item group after item group.
class CollisionParts {
public:
    // `reach` says what of the base's collision may stay where it is; on a
    // guarded build the messages of the OBJ's collision were given by the
    // first build, which laid it out alike (only the bound may now be passed,
    // which the caller reports).
    CollisionParts(std::span<const std::uint8_t> base_bytes, ByteReaders readers, const CollisionSource& source,
                   const StageBound& bound, BaseReach& reach);

    // The words of the group, appending whatever they need to `out`. With an
    // OBJ that names the group, a group whose OBJ triangles are those the
    // base exports (within the noise editors add) keeps the base's records
    // and cell table, and any other group gets them made from its OBJ
    // triangles (none for none; one with a coordinate that is not finite is
    // an error). Without an OBJ, or one that does not name the group, a
    // group keeps the base's words, or has no triangles without a base. A
    // group that keeps the base's records on a grid the config changed gets
    // a cell table made anew over them. Records or cells the base cannot
    // keep where they are (see BaseReach) are laid out anew: the records as
    // the base reads them, and a cell table over them on the config's grid.
    // False after an error (reported, but see the constructor).
    bool lay_out(const CollisionPart& part, StageWriter& out, CollisionWords& words);

private:
    bool cells_over_base_records(const CollisionPart& part, StageWriter& out, CollisionWords& words);
    // Whether the base's records and cells of the part may stay where they are.
    bool base_collision_kept(const CollisionPart& part);
    bool base_collision_anew(const CollisionPart& part, StageWriter& out, CollisionWords& words);
    bool names_records_past_the_end(const CollisionPart& part, StageWriter& out, CollisionWords& words);
    // Whether the index list at `position` of the base runs to its end
    // without its end word.
    bool list_runs_to_the_end(std::uint32_t position);
    std::string what(const CollisionPart& part) const;

    Diagnostics quiet_{nullptr, nullptr};  // the base's damage is the extraction's to report
    std::span<const std::uint8_t> base_bytes_;
    BaseReach& reach_;
    // The last position of an end word of the base, by the parity of its
    // position (-1 for none); computed on first use.
    std::array<std::int64_t, 2> last_end_{-2, -2};
    // By cell table (offset, cells in the file): the position and reach of
    // its first index list in the header, else of its lowest that runs to the
    // end of the base or starts past it, if any.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::optional<std::pair<std::uint64_t, std::uint64_t>>>
        lists_not_within_;
    StageStream base_;
    CollisionTriangles base_triangles_;
    CollisionSource source_;
    StageBound bound_;
    // The lines of the config, for the messages of its item groups.
    LineCounter config_lines_{source_.config};
};

// On a base: one warning naming the item groups that have collision in the
// base but are named by no object or group of the OBJ, and so keep it.
void warn_collision_kept(std::span<const ObjGroup> obj_groups, const StageModel& base,
                         std::span<const std::uint8_t> base_bytes, ByteReaders readers, std::string_view obj_path,
                         Diagnostics& diag);

}  // namespace pellor::build_detail
