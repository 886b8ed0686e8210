// Reads what the preview draws from a new-format stage file: the same fields
// the XML config writes, through the same list walk, and the collision
// triangles as the OBJ export rebuilds them.
#include <map>

#include "collision/collision.h"
#include "preview/preview.h"
#include "stage/config.h"
#include "stage/layout.h"

namespace pellor {

namespace {

namespace item_group = layout::item_group;
namespace object = layout::object;

// The turn about y of a rotation at ROTATION: its second angle word.
constexpr std::uint32_t TURN_ABOUT_Y = 2;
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
    // An object's position and its turn about y, in degrees, from the
    // record at `record`.
    PreviewPosition position_of(std::uint64_t record) { return position_at(record + object::POSITION); }
    float turn_of(std::uint64_t record) {
        return angle_units_to_degrees(u16_at(record + object::ROTATION + TURN_ABOUT_Y));
    }
    ListRef list_at(std::uint64_t at) {
        in_.seek(at);
        return in_.list_ref();
    }

    // Visits each record of the object list of `element` in the item group
    // at `record`, with its file offset.
    template <class Visit>
    void each(std::uint64_t record, XmlElementId element, Visit&& visit) {
        const ObjectList& list = *find_object_list(element);
        walk(list_at(record + list.list_offset), list.record_size, list.list_name,
             [&](std::uint32_t) { visit(in_.tell()); });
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
        each(at, XML_ELEMENT_GOAL, [&](std::uint64_t r) {
            g.goals.push_back({position_of(r), turn_of(r), u16_at(r + object::GOAL_TYPE)});
        });
        each(at, XML_ELEMENT_BUMPER, [&](std::uint64_t r) {
            g.bumpers.push_back({position_of(r), turn_of(r)});
        });
        each(at, XML_ELEMENT_JAMABAR, [&](std::uint64_t r) {
            g.jamabars.push_back({position_of(r), turn_of(r)});
        });
        each(at, XML_ELEMENT_BANANA, [&](std::uint64_t r) {
            g.bananas.push_back({position_of(r), u32_at(r + object::BANANA_TYPE)});
        });
        each(at, XML_ELEMENT_CONE,
             [&](std::uint64_t r) { g.cones.push_back(position_of(r)); });
        each(at, XML_ELEMENT_SPHERE, [&](std::uint64_t r) {
            g.spheres.push_back({position_of(r), f32_at(r + object::SPHERE_RADIUS)});
        });
        each(at, XML_ELEMENT_CYLINDER, [&](std::uint64_t r) {
            g.cylinders.push_back({position_of(r), f32_at(r + object::CYLINDER_RADIUS)});
        });
        each(at, XML_ELEMENT_SWITCH, [&](std::uint64_t r) {
            g.switches.push_back({position_of(r), turn_of(r)});
        });
        each(at, XML_ELEMENT_WORMHOLE, [&](std::uint64_t r) {
            wormholes_[r] = position_at(r + layout::wormhole::POSITION);
            links_.push_back({group_index, g.wormholes.size(), u32_at(r + layout::wormhole::DESTINATION)});
            g.wormholes.push_back({wormholes_[r], std::nullopt});
        });
    }

    void triangles(std::uint64_t at, PreviewItemGroup& g) {
        in_.seek(at + item_group::COLLISION_GRID);
        const CollisionGrid grid = read_collision_grid(in_);
        std::uint16_t count = triangles_.count(in_, grid);
        if (count > budget_) {
            count = static_cast<std::uint16_t>(budget_);
            cut_ = true;
        }
        budget_ -= count;
        triangles_.visit(in_, grid, count, [&](const CollisionTriangleRecord&, const std::array<float, 9>& v) {
            g.triangles.push_back(v);
        });
    }

    // A wormhole's destination is the offset of a wormhole record; once all
    // are read, each learns where its destination lies.
    void resolve_wormholes(PreviewModel& model) {
        for (const Link& link : links_) {
            const auto found = wormholes_.find(link.destination);
            if (found == wormholes_.end()) continue;
            model.item_groups[link.group].wormholes[link.index].destination = found->second;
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
    CollisionTriangles triangles_;
    std::map<std::uint64_t, PreviewPosition> wormholes_;
    std::vector<Link> links_;
};

}  // namespace

PreviewModel read_preview_model(StageStream& in, std::string file_name, bool& cut) {
    PreviewModel model;
    model.file_name = std::move(file_name);
    ModelReader reader(in);

    const StageHeader header = read_stage_header(in);
    reader.walk(header.start_positions, layout::START_SIZE, START_POSITION_LIST_NAME,
            [&](std::uint32_t) {
                const std::uint64_t r = in.tell();
                model.starts.push_back({reader.position_of(r), reader.turn_of(r)});
            });
    if (header.fallout_plane != 0) {
        model.fallout_y = reader.f32_at(header.fallout_plane + layout::fallout_plane::HEIGHT);
    }

    reader.walk(header.item_groups, layout::ITEM_GROUP_SIZE, ITEM_GROUP_LIST_NAME, [&](std::uint32_t i) {
        const std::uint64_t at = in.tell();
        reader.item_group(at, i, model.item_groups.emplace_back());
    });
    reader.resolve_wormholes(model);
    cut = reader.cut();
    return model;
}

}  // namespace pellor
