// The preview's layout: the extent of the stage seen from above, the map
// fitted into a square of MAP_SIZE with room for symbols at its edges, the
// legend on the right with the symbols the stage holds, the scale bar under
// the map and the title line above both, in picture units (pixels at the
// natural size).
#include <algorithm>
#include <cmath>
#include <limits>

#include "preview/drawing.h"
#include "stage/config.h"

namespace pellor {

namespace preview_detail {

namespace {

constexpr double TITLE_HEIGHT = 34;
constexpr double MAP_SIZE = 640;     // the longer side of the stage's extent
constexpr double MAP_MIN_SIDE = 200; // so that a narrow stage still has room for the scale bar
constexpr double MAP_PADDING = 24;   // room for the symbols of objects at the edge
constexpr double SCALE_BAR_HEIGHT = 40;
constexpr double LEGEND_GAP = 24;
constexpr double LEGEND_WIDTH = 230;
// A stage smaller than this (one point, say) is drawn as if it were this wide.
constexpr double MIN_EXTENT = 1;
constexpr double EMPTY_STAGE_HALF_SIDE = 10;
// Item groups past this many are summed up in one legend line.
constexpr std::size_t LEGEND_MAX_GROUPS = 12;

bool any_sloped(const PreviewModel& model) {
    for (const PreviewItemGroup& g : model.item_groups) {
        for (const auto& t : g.triangles) {
            if (drawable(t) && sloped(t)) return true;
        }
    }
    return false;
}

// --- The extent of the stage seen from above.
struct Bounds {
    double min_x = std::numeric_limits<double>::infinity();
    double max_x = -std::numeric_limits<double>::infinity();
    double min_z = std::numeric_limits<double>::infinity();
    double max_z = -std::numeric_limits<double>::infinity();

    bool empty() const { return min_x > max_x; }
    void add(double x, double z, double radius = 0) {
        if (!std::isfinite(x) || !std::isfinite(z)) return;
        min_x = std::min(min_x, x - radius);
        max_x = std::max(max_x, x + radius);
        min_z = std::min(min_z, z - radius);
        max_z = std::max(max_z, z + radius);
    }
    void add(const PreviewPosition& p, double radius = 0) { add(p[0], p[2], radius); }
};

Bounds stage_bounds(const PreviewModel& model) {
    Bounds b;
    for (const PreviewStart& start : model.starts) b.add(start.position);
    for (const PreviewItemGroup& g : model.item_groups) {
        for (const auto& t : g.triangles) {
            if (!drawable(t)) continue;
            b.add(t[0], t[2]);
            b.add(t[3], t[5]);
            b.add(t[6], t[8]);
        }
        for (const auto& o : g.goals) b.add(o.position);
        for (const auto& o : g.bumpers) b.add(o.position);
        for (const auto& o : g.jamabars) b.add(o.position);
        for (const auto& o : g.bananas) b.add(o.position);
        for (const auto& o : g.cones) b.add(o);
        for (const auto& o : g.spheres) b.add(o.position, usable_radius(o.radius));
        for (const auto& o : g.cylinders) b.add(o.position, usable_radius(o.radius));
        for (const auto& o : g.switches) b.add(o.position);
        for (const auto& o : g.wormholes) b.add(o.position);
    }
    if (b.empty()) {
        b.add(-EMPTY_STAGE_HALF_SIDE, -EMPTY_STAGE_HALF_SIDE);
        b.add(EMPTY_STAGE_HALF_SIDE, EMPTY_STAGE_HALF_SIDE);
    }
    return b;
}

// Counts UTF-8 characters, for a rough width of the title.
std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace

double Legend::height() const {
    const std::size_t group_lines =
        std::max<std::size_t>(groups_listed, 1) + (groups_summed_up ? 1 : 0) + (slopes ? 1 : 0);
    // Headings of the three sections, their lines, and the two lines on the
    // direction of view.
    return 3 * LEGEND_HEADING + 2 * LEGEND_SECTION_GAP +
           static_cast<double>(group_lines + std::max<std::size_t>(symbols.size(), 1) + 2) * LEGEND_LINE;
}

namespace {

Legend make_legend(const PreviewModel& model) {
    Legend legend;
    legend.groups_listed = std::min(model.item_groups.size(), LEGEND_MAX_GROUPS);
    legend.groups_summed_up = model.item_groups.size() > LEGEND_MAX_GROUPS;
    legend.slopes = any_sloped(model);
    bool present[std::size(SYMBOL_NAMES)] = {};
    auto mark = [&](Symbol s) { present[static_cast<std::size_t>(s)] = true; };
    if (!model.starts.empty()) mark(Symbol::START);
    for (const PreviewItemGroup& g : model.item_groups) {
        for (const PreviewGoal& goal : g.goals) {
            switch (goal.type) {
            case GOAL_BLUE: mark(Symbol::GOAL_BLUE); break;
            case GOAL_GREEN: mark(Symbol::GOAL_GREEN); break;
            case GOAL_RED: mark(Symbol::GOAL_RED); break;
            default: mark(Symbol::GOAL_OTHER); break;
            }
        }
        if (!g.bumpers.empty()) mark(Symbol::BUMPER);
        if (!g.jamabars.empty()) mark(Symbol::JAMABAR);
        for (const PreviewBanana& banana : g.bananas) {
            mark(banana.type == BANANA_BUNCH ? Symbol::BUNCH : Symbol::BANANA);
        }
        if (!g.cones.empty()) mark(Symbol::CONE);
        if (!g.spheres.empty()) mark(Symbol::SPHERE);
        if (!g.cylinders.empty()) mark(Symbol::CYLINDER);
        if (!g.switches.empty()) mark(Symbol::SWITCH);
        if (!g.wormholes.empty()) mark(Symbol::WORMHOLE);
    }
    for (const SymbolName& name : SYMBOL_NAMES) {
        if (present[static_cast<std::size_t>(name.symbol)]) legend.symbols.push_back(name.symbol);
    }
    return legend;
}

}  // namespace

Layout make_layout(const PreviewModel& model) {
    Layout l;
    l.legend = make_legend(model);
    const Bounds b = stage_bounds(model);
    const double extent_x = b.max_x - b.min_x;
    const double extent_z = b.max_z - b.min_z;
    const double scale = MAP_SIZE / std::max({extent_x, extent_z, MIN_EXTENT});
    const double inner_width = std::max(extent_x * scale, MAP_MIN_SIDE);
    const double inner_height = std::max(extent_z * scale, MAP_MIN_SIDE);

    l.map_left = MARGIN;
    l.map_top = MARGIN + TITLE_HEIGHT;
    l.map_width = inner_width + 2 * MAP_PADDING;
    l.map_height = inner_height + 2 * MAP_PADDING;
    l.legend_left = l.map_left + l.map_width + LEGEND_GAP;

    PreviewFrame& f = l.frame;
    f.scale = scale;
    // The stage is centred in the map.
    f.origin_x = l.map_left + MAP_PADDING + (inner_width - extent_x * scale) / 2 - b.min_x * scale;
    f.origin_y = l.map_top + MAP_PADDING + (inner_height - extent_z * scale) / 2 - b.min_z * scale;
    const double title_width = 2 * MARGIN + 8.5 * static_cast<double>(characters(model.file_name) + 36);
    f.width = std::ceil(std::max(l.legend_left + LEGEND_WIDTH + MARGIN, title_width));
    f.height = std::ceil(l.map_top + std::max(l.map_height + SCALE_BAR_HEIGHT, l.legend.height()) + MARGIN);
    return l;
}

}  // namespace preview_detail

PreviewFrame preview_frame(const PreviewModel& model) { return preview_detail::make_layout(model).frame; }

}  // namespace pellor
