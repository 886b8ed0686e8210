// Reads what the preview draws from a new-format stage file: the same fields
// the XML config writes, through the same list walk, and the collision
// triangles as the OBJ export rebuilds them.
#include <map>

#include "collision/collision.h"
#include "preview/preview.h"

namespace pellor {

namespace {

// TODO(reshape): these come from the stage layout header.
constexpr std::uint32_t HEADER_ITEM_GROUPS = 0x08;
constexpr std::uint32_t HEADER_START_POSITIONS = 0x10;
constexpr std::uint32_t HEADER_FALLOUT_PLANE = 0x14;
constexpr std::uint32_t START_RECORD_SIZE = 20;
constexpr std::uint32_t ITEM_GROUP_RECORD_SIZE = 1180;
constexpr std::uint32_t ITEM_GROUP_COLLISION_GRID = 0x24;
constexpr std::uint32_t ITEM_GROUP_GOALS = 0x44;
constexpr std::uint32_t ITEM_GROUP_BUMPERS = 0x4C;
constexpr std::uint32_t ITEM_GROUP_JAMABARS = 0x54;
constexpr std::uint32_t ITEM_GROUP_BANANAS = 0x5C;
constexpr std::uint32_t ITEM_GROUP_CONES = 0x64;
constexpr std::uint32_t ITEM_GROUP_SPHERES = 0x6C;
constexpr std::uint32_t ITEM_GROUP_CYLINDERS = 0x74;
constexpr std::uint32_t ITEM_GROUP_SWITCHES = 0xA8;
constexpr std::uint32_t ITEM_GROUP_WORMHOLES = 0xC4;
constexpr std::uint32_t GOAL_RECORD_SIZE = 20;
constexpr std::uint32_t BUMPER_RECORD_SIZE = 32;
constexpr std::uint32_t JAMABAR_RECORD_SIZE = 32;
constexpr std::uint32_t BANANA_RECORD_SIZE = 16;
constexpr std::uint32_t CONE_RECORD_SIZE = 38;
constexpr std::uint32_t SPHERE_RECORD_SIZE = 20;
constexpr std::uint32_t CYLINDER_RECORD_SIZE = 28;
constexpr std::uint32_t SWITCH_RECORD_SIZE = 24;
constexpr std::uint32_t WORMHOLE_RECORD_SIZE = 28;
constexpr std::uint32_t RECORD_ROTATION_Y = 0x0E;  // goals, bumpers, jamabars, switches, starts
constexpr std::uint32_t GOAL_TYPE = 0x12;
constexpr std::uint32_t BANANA_TYPE = 0x0C;
constexpr std::uint32_t ROUND_RADIUS = 0x0C;  // spheres and cylinders
constexpr std::uint32_t WORMHOLE_POSITION = 0x04;
constexpr std::uint32_t WORMHOLE_DESTINATION = 0x18;

// Records lie side by side in a file, so a stage holds at most about one
// object per 16 bytes; lists that overlap or that many item groups share can
// name far more. What the picture holds is bounded by the file's size, so
// that a small crafted file cannot ask for unbounded memory and time.
constexpr std::uint64_t BASE_BUDGET = 1 << 18;
constexpr std::uint64_t BYTES_PER_ITEM = 16;

class ModelReader {
public:
    explicit ModelReader(StageStream& in) : in_(in), budget_(BASE_BUDGET + in.size() / BYTES_PER_ITEM) {}

    bool cut() const { return cut_; }

    PreviewPosition position_at(std::uint64_t at) {
        in_.seek(at);
        PreviewPosition p;
        for (float& value : p) value = in_.f32();
        return p;
    }
    float f32_at(std::uint64_t at) {
        in_.seek(at);
        return in_.f32();
    }
    std::uint32_t u32_at(std::uint64_t at) {
        in_.seek(at);
        return in_.u32();
    }
    std::uint16_t u16_at(std::uint64_t at) {
        in_.seek(at);
        return in_.u16();
    }
    float turn_at(std::uint64_t at) { return angle_units_to_degrees(u16_at(at)); }
    ListRef list_at(std::uint64_t at) {
        in_.seek(at);
        return in_.list_ref();
    }

    // Visits each record of the list at `field` of the record at `record`,
    // with its file offset.
    template <class Visit>
    void each(std::uint64_t record, std::uint32_t field, std::uint32_t stride, std::string_view what,
              Visit&& visit) {
        walk(list_at(record + field), stride, what, [&](std::uint32_t) { visit(in_.tell()); });
    }

    // The list walk, within what is left of the budget.
    template <class Visit>
    void walk(ListRef list, std::uint32_t stride, std::string_view what, Visit&& visit) {
        if (list.count > budget_) {
            list.count = static_cast<std::uint32_t>(budget_);
            cut_ = true;
        }
        budget_ -= list.count;
        in_.walk(list, stride, what, visit);
    }

    void item_group(std::uint64_t at, std::size_t group_index, PreviewItemGroup& g) {
        triangles(at, g);
        each(at, ITEM_GROUP_GOALS, GOAL_RECORD_SIZE, "goal list", [&](std::uint64_t r) {
            g.goals.push_back({position_at(r), turn_at(r + RECORD_ROTATION_Y), u16_at(r + GOAL_TYPE)});
        });
        each(at, ITEM_GROUP_BUMPERS, BUMPER_RECORD_SIZE, "bumper list", [&](std::uint64_t r) {
            g.bumpers.push_back({position_at(r), turn_at(r + RECORD_ROTATION_Y)});
        });
        each(at, ITEM_GROUP_JAMABARS, JAMABAR_RECORD_SIZE, "jamabar list", [&](std::uint64_t r) {
            g.jamabars.push_back({position_at(r), turn_at(r + RECORD_ROTATION_Y)});
        });
        each(at, ITEM_GROUP_BANANAS, BANANA_RECORD_SIZE, "banana list", [&](std::uint64_t r) {
            g.bananas.push_back({position_at(r), u32_at(r + BANANA_TYPE)});
        });
        each(at, ITEM_GROUP_CONES, CONE_RECORD_SIZE, "cone list",
             [&](std::uint64_t r) { g.cones.push_back(position_at(r)); });
        each(at, ITEM_GROUP_SPHERES, SPHERE_RECORD_SIZE, "sphere list", [&](std::uint64_t r) {
            g.spheres.push_back({position_at(r), f32_at(r + ROUND_RADIUS)});
        });
        each(at, ITEM_GROUP_CYLINDERS, CYLINDER_RECORD_SIZE, "cylinder list", [&](std::uint64_t r) {
            g.cylinders.push_back({position_at(r), f32_at(r + ROUND_RADIUS)});
        });
        each(at, ITEM_GROUP_SWITCHES, SWITCH_RECORD_SIZE, "switch list", [&](std::uint64_t r) {
            g.switches.push_back({position_at(r), turn_at(r + RECORD_ROTATION_Y)});
        });
        each(at, ITEM_GROUP_WORMHOLES, WORMHOLE_RECORD_SIZE, "wormhole list", [&](std::uint64_t r) {
            wormholes_[r] = position_at(r + WORMHOLE_POSITION);
            links_.push_back({group_index, g.wormholes.size(), u32_at(r + WORMHOLE_DESTINATION)});
            g.wormholes.push_back({wormholes_[r], std::nullopt});
        });
    }

    void triangles(std::uint64_t at, PreviewItemGroup& g) {
        in_.seek(at + ITEM_GROUP_COLLISION_GRID);
        CollisionGrid grid;
        grid.triangles_offset = in_.u32();
        grid.cells_offset = in_.u32();
        grid.start_x = in_.f32();
        grid.start_z = in_.f32();
        grid.step_x = in_.f32();
        grid.step_z = in_.f32();
        grid.count_x = in_.u32();
        grid.count_z = in_.u32();
        const std::uint16_t count = count_collision_triangles(in_, grid, list_counts_);
        if (count == 0 || grid.triangles_offset == 0) return;
        walk(ListRef{count, grid.triangles_offset}, COLLISION_TRIANGLE_RECORD_SIZE, "collision triangles",
                 [&](std::uint32_t) { g.triangles.push_back(rebuild_collision_triangle(read_collision_triangle(in_))); });
    }

    // A wormhole's destination is the offset of a wormhole record; once all
    // are read, each learns where its destination lies.
    void resolve_wormholes(PreviewModel& model) {
        for (const Link& link : links_) {
            const auto found = wormholes_.find(link.destination);
            if (found != wormholes_.end()) model.item_groups[link.group].wormholes[link.index].destination = found->second;
        }
    }

private:
    struct Link {
        std::size_t group;
        std::size_t index;
        std::uint32_t destination;
    };

    StageStream& in_;
    std::uint64_t budget_;
    bool cut_ = false;
    IndexListCounts list_counts_;
    std::map<std::uint64_t, PreviewPosition> wormholes_;
    std::vector<Link> links_;
};

}  // namespace

PreviewModel read_preview_model(StageStream& in, std::string file_name, bool& cut) {
    PreviewModel model;
    model.file_name = std::move(file_name);
    ModelReader reader(in);

    const ListRef item_groups = reader.list_at(HEADER_ITEM_GROUPS);
    const std::uint32_t starts = reader.u32_at(HEADER_START_POSITIONS);
    const std::uint32_t fallout = reader.u32_at(HEADER_FALLOUT_PLANE);

    // As in the XML config: the start records fill the space up to the
    // fallout plane.
    reader.walk(ListRef{(fallout - starts) / START_RECORD_SIZE, starts}, START_RECORD_SIZE, "start position list",
            [&](std::uint32_t) {
                const std::uint64_t r = in.tell();
                model.starts.push_back({reader.position_at(r), reader.turn_at(r + RECORD_ROTATION_Y)});
            });
    if (fallout != 0) model.fallout_y = reader.f32_at(fallout);

    reader.walk(item_groups, ITEM_GROUP_RECORD_SIZE, "item group list", [&](std::uint32_t i) {
        const std::uint64_t at = in.tell();
        reader.item_group(at, i, model.item_groups.emplace_back());
    });
    reader.resolve_wormholes(model);
    cut = reader.cut();
    return model;
}

}  // namespace pellor
