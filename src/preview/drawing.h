// What the preview's layout and its SVG painter share: the picture's
// measures, the legend's symbols, and where the map, the scale bar and the
// legend lie. For the sources of this folder only.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

#include "preview/preview.h"

namespace pellor::preview_detail {

// Picture units (pixels at the natural size).
inline constexpr double MARGIN = 16;
inline constexpr double SCALE_BAR_MAX = 160;
inline constexpr double LEGEND_LINE = 20;
inline constexpr double LEGEND_HEADING = 24;
inline constexpr double LEGEND_SECTION_GAP = 10;

inline bool drawable(const std::array<float, 9>& t) {
    for (const std::size_t i : {0u, 2u, 3u, 5u, 6u, 8u}) {
        if (!std::isfinite(t[i])) return false;
    }
    return true;
}

// A face tilted by more than this from level is hatched, so that ramps and
// banks show in the picture; cos^2 of 5 degrees.
inline constexpr double LEVEL_COS_SQUARED = 0.99240387650610407;

inline bool sloped(const std::array<float, 9>& t) {
    const double ux = double{t[3]} - t[0], uy = double{t[4]} - t[1], uz = double{t[5]} - t[2];
    const double vx = double{t[6]} - t[0], vy = double{t[7]} - t[1], vz = double{t[8]} - t[2];
    const double nx = uy * vz - uz * vy;
    const double ny = uz * vx - ux * vz;
    const double nz = ux * vy - uy * vx;
    const double squared = nx * nx + ny * ny + nz * nz;
    return squared > 0 && ny * ny < LEVEL_COS_SQUARED * squared;
}

// A radius as the picture draws it: a damaged record's NaN or infinite
// radius gives the smallest outline rather than none at all.
inline double usable_radius(float radius) {
    const double r = std::fabs(static_cast<double>(radius));
    return std::isfinite(r) ? r : 0;
}

// --- What the legend lists: the item groups, then each kind of object the
// stage holds, in drawing order.
enum class Symbol {
    START,
    GOAL_BLUE,
    GOAL_GREEN,
    GOAL_RED,
    GOAL_OTHER,
    BUMPER,
    JAMABAR,
    BANANA,
    BUNCH,
    CONE,
    SPHERE,
    CYLINDER,
    SWITCH,
    WORMHOLE,
};

struct SymbolName {
    Symbol symbol;
    std::string_view label;
};

inline constexpr SymbolName SYMBOL_NAMES[] = {
    {Symbol::START, "Start (arrow: facing)"},
    {Symbol::GOAL_BLUE, "Goal, blue"},
    {Symbol::GOAL_GREEN, "Goal, green"},
    {Symbol::GOAL_RED, "Goal, red"},
    {Symbol::GOAL_OTHER, "Goal, other type"},
    {Symbol::BUMPER, "Bumper"},
    {Symbol::JAMABAR, "Jamabar"},
    {Symbol::BANANA, "Banana"},
    {Symbol::BUNCH, "Banana bunch"},
    {Symbol::CONE, "Cone"},
    {Symbol::SPHERE, "Sphere (at its radius)"},
    {Symbol::CYLINDER, "Cylinder (at its radius)"},
    {Symbol::SWITCH, "Switch"},
    {Symbol::WORMHOLE, "Wormhole (dashes: to its exit)"},
};

struct Legend {
    std::size_t groups_listed = 0;
    bool groups_summed_up = false;  // a line "... and n more"
    bool slopes = false;
    std::vector<Symbol> symbols;

    // Of the legend with its headings, in picture units.
    double height() const;
};

struct Layout {
    PreviewFrame frame;
    double map_left = 0;
    double map_top = 0;
    double map_width = 0;
    double map_height = 0;
    double legend_left = 0;
    Legend legend;
};

// The legend, the map's frame and the picture's size for `model`.
Layout make_layout(const PreviewModel& model);

}  // namespace pellor::preview_detail
