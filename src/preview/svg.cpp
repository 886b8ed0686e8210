// Draws the preview model as SVG. Everything is laid out in picture units
// (pixels at the natural size): the stage map on the left, fitted into a
// square of MAP_SIZE with room for symbols at its edges, a scale bar under
// it, the legend on the right and the title line above both.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <string_view>

#include "preview/preview.h"
#include "stage/config.h"

namespace pellor {

namespace {

constexpr double MARGIN = 16;
constexpr double TITLE_HEIGHT = 34;
constexpr double MAP_SIZE = 640;     // the longer side of the stage's extent
constexpr double MAP_MIN_SIDE = 200; // so that a narrow stage still has room for the scale bar
constexpr double MAP_PADDING = 24;   // room for the symbols of objects at the edge
constexpr double SCALE_BAR_HEIGHT = 40;
constexpr double SCALE_BAR_MAX = 160;
constexpr double LEGEND_GAP = 24;
constexpr double LEGEND_WIDTH = 230;
constexpr double LEGEND_LINE = 20;
constexpr double LEGEND_HEADING = 24;
constexpr double LEGEND_SECTION_GAP = 10;
// A stage smaller than this (one point, say) is drawn as if it were this wide.
constexpr double MIN_EXTENT = 1;
constexpr double EMPTY_STAGE_HALF_SIDE = 10;
// Item groups past this many are summed up in one legend line.
constexpr std::size_t LEGEND_MAX_GROUPS = 12;

// The Okabe-Ito palette, which stays distinguishable for colour-blind
// readers; item groups take its colours in turn (black is kept for outlines).
constexpr std::string_view GROUP_COLOURS[] = {"#E69F00", "#56B4E9", "#009E73", "#F0E442",
                                              "#0072B2", "#D55E00", "#CC79A7"};
constexpr std::string_view BACKGROUND = "#FFFFFF";
constexpr std::string_view MAP_BACKGROUND = "#F2F2F2";
constexpr std::string_view START_COLOUR = "#56B4E9";
constexpr std::string_view GOAL_BLUE_COLOUR = "#0072B2";
constexpr std::string_view GOAL_GREEN_COLOUR = "#009E73";
constexpr std::string_view GOAL_RED_COLOUR = "#D55E00";
constexpr std::string_view GOAL_OTHER_COLOUR = "#999999";
constexpr std::string_view BUMPER_COLOUR = "#CC79A7";
constexpr std::string_view JAMABAR_COLOUR = "#555555";
constexpr std::string_view BANANA_COLOUR = "#F0E442";
constexpr std::string_view BANANA_OUTLINE = "#7A6C00";
constexpr std::string_view CONE_COLOUR = "#E69F00";
constexpr std::string_view SPHERE_COLOUR = "#0072B2";
constexpr std::string_view CYLINDER_COLOUR = "#009E73";
constexpr std::string_view SWITCH_COLOUR = "#999999";
constexpr std::string_view WORMHOLE_COLOUR = "#CC79A7";

std::string_view goal_colour(std::uint16_t type) {
    switch (type) {
    case GOAL_BLUE: return GOAL_BLUE_COLOUR;
    case GOAL_GREEN: return GOAL_GREEN_COLOUR;
    case GOAL_RED: return GOAL_RED_COLOUR;
    default: return GOAL_OTHER_COLOUR;
    }
}

bool finite(const PreviewPosition& p) { return std::isfinite(p[0]) && std::isfinite(p[2]); }

// A turn that is not a number draws the symbol unturned.
double radians_of(double degrees) { return std::isfinite(degrees) ? degrees * std::numbers::pi / 180 : 0; }

bool drawable(const std::array<float, 9>& t) {
    for (const std::size_t i : {0u, 2u, 3u, 5u, 6u, 8u}) {
        if (!std::isfinite(t[i])) return false;
    }
    return true;
}

// A face tilted by more than this from level is hatched, so that ramps and
// banks show in the picture; cos^2 of 5 degrees.
constexpr double LEVEL_COS_SQUARED = 0.99240387650610407;

bool sloped(const std::array<float, 9>& t) {
    const double ux = double{t[3]} - t[0], uy = double{t[4]} - t[1], uz = double{t[5]} - t[2];
    const double vx = double{t[6]} - t[0], vy = double{t[7]} - t[1], vz = double{t[8]} - t[2];
    const double nx = uy * vz - uz * vy;
    const double ny = uz * vx - ux * vz;
    const double nz = ux * vy - uy * vx;
    const double squared = nx * nx + ny * ny + nz * nz;
    return squared > 0 && ny * ny < LEVEL_COS_SQUARED * squared;
}

bool any_sloped(const PreviewModel& model) {
    for (const PreviewItemGroup& g : model.item_groups) {
        for (const auto& t : g.triangles) {
            if (drawable(t) && sloped(t)) return true;
        }
    }
    return false;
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

constexpr SymbolName SYMBOL_NAMES[] = {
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

    double height() const {
        const std::size_t group_lines =
            std::max<std::size_t>(groups_listed, 1) + (groups_summed_up ? 1 : 0) + (slopes ? 1 : 0);
        // Headings of the three sections, their lines, and the two lines on
        // the direction of view.
        return 3 * LEGEND_HEADING + 2 * LEGEND_SECTION_GAP +
               static_cast<double>(group_lines + std::max<std::size_t>(symbols.size(), 1) + 2) * LEGEND_LINE;
    }
};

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

// A radius as the picture draws it: a damaged record's NaN or infinite
// radius gives the smallest outline rather than none at all.
double usable_radius(float radius) {
    const double r = std::fabs(static_cast<double>(radius));
    return std::isfinite(r) ? r : 0;
}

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

struct Layout {
    PreviewFrame frame;
    double map_left = 0;
    double map_top = 0;
    double map_width = 0;
    double map_height = 0;
    double legend_left = 0;
    Legend legend;
};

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

// --- The SVG text, handed to the sink in blocks.
class SvgText {
public:
    // The last block is handed on by an explicit flush, never by a
    // destructor: a write may throw (an output that passes the argument's
    // budget), and must not do so while an exception unwinds.
    explicit SvgText(OutputSink& out) : out_(out) { text_.reserve(BLOCK); }
    SvgText(const SvgText&) = delete;
    SvgText& operator=(const SvgText&) = delete;

    SvgText& operator<<(std::string_view text) {
        text_ += text;
        if (text_.size() >= BLOCK) flush();
        return *this;
    }
    SvgText& operator<<(double value) {
        append_fixed2(text_, value);
        return *this;
    }
    // A point "x y".
    SvgText& point(double x, double y) { return *this << x << " " << y; }
    // Text content or an attribute value: the XML specials escaped, bytes that
    // are not UTF-8 (a file name can hold any) and control characters
    // replaced by U+FFFD, so that the document stays well-formed.
    SvgText& escaped(std::string_view text);
    void flush() {
        out_.write(text_);
        text_.clear();
    }

private:
    static constexpr std::size_t BLOCK = 1 << 15;
    OutputSink& out_;
    std::string text_;
};

// The length of a valid UTF-8 sequence at the start of `text` that XML
// allows, or 0.
std::size_t xml_character_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    if (overlong || surrogate || code > 0x10FFFF || code == 0xFFFE || code == 0xFFFF) return 0;
    return length;
}

SvgText& SvgText::escaped(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        switch (c) {
        case '&': *this << "&amp;"; ++i; continue;
        case '<': *this << "&lt;"; ++i; continue;
        case '>': *this << "&gt;"; ++i; continue;
        case '"': *this << "&quot;"; ++i; continue;
        default: break;
        }
        const std::size_t length = xml_character_length(text.substr(i));
        if (length == 0) {
            *this << "\xEF\xBF\xBD";  // U+FFFD
            ++i;
        } else {
            *this << text.substr(i, length);
            i += length;
        }
    }
    return *this;
}

// A number of stage units for the scale bar: 1, 2 or 5 times a power of ten,
// without trailing zeros.
std::string unit_text(double units) {
    std::string text;
    append_fixed2(text, units);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

double scale_bar_units(double scale) {
    const double most = SCALE_BAR_MAX / scale;
    double power = std::pow(10.0, std::floor(std::log10(most)));
    for (const double step : {5.0, 2.0, 1.0}) {
        if (step * power <= most) return step * power;
    }
    return power;
}

// --- Symbols. Each is drawn around a picture point; `turn` is the object's
// rotation about y in degrees.
class Painter {
public:
    Painter(SvgText& svg, double scale) : svg_(svg), scale_(scale) {}

    // A closed polygon of `n` corners given as offsets from (x, y), turned
    // like the object (a turn about y by +a turns +x towards -z, which is up
    // in the picture).
    void polygon(double x, double y, double turn, std::initializer_list<std::array<double, 2>> corners,
                 std::string_view attributes) {
        const double radians = radians_of(turn);
        const double c = std::cos(radians);
        const double s = std::sin(radians);
        svg_ << "<path d=\"";
        char command = 'M';
        for (const auto& corner : corners) {
            svg_ << std::string_view(&command, 1);
            svg_.point(x + c * corner[0] + s * corner[1], y - s * corner[0] + c * corner[1]);
            command = 'L';
        }
        svg_ << "Z\" " << attributes << "/>\n";
    }

    void circle(double x, double y, double r, std::string_view attributes) {
        svg_ << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << r << "\" " << attributes << "/>\n";
    }

    void start(double x, double y, double turn) {
        // The facing: +z turned about y, so 0 faces down the picture and
        // 180 up it.
        const double radians = radians_of(turn);
        const double dx = std::sin(radians);
        const double dy = std::cos(radians);
        constexpr double R = 7;
        svg_ << "<path d=\"M";
        svg_.point(x + dx * R, y + dy * R) << "L";
        svg_.point(x + dx * (R + 7), y + dy * (R + 7));
        svg_ << "\" stroke=\"#000000\" stroke-width=\"2\"/>\n<path d=\"M";
        svg_.point(x + dx * (R + 14), y + dy * (R + 14)) << "L";
        svg_.point(x + dx * (R + 5) - dy * 5, y + dy * (R + 5) + dx * 5) << "L";
        svg_.point(x + dx * (R + 5) + dy * 5, y + dy * (R + 5) - dx * 5);
        svg_ << "Z\" fill=\"#000000\"/>\n";
        circle(x, y, R, attributes_with_fill(START_COLOUR, "stroke=\"#000000\" stroke-width=\"1.5\""));
    }

    void goal(double x, double y, double turn, std::uint16_t type) {
        polygon(x, y, turn, {{-9, -3.5}, {9, -3.5}, {9, 3.5}, {-9, 3.5}},
                attributes_with_fill(goal_colour(type), "stroke=\"#000000\" stroke-width=\"1.2\""));
    }

    void bumper(double x, double y) {
        circle(x, y, 6, attributes_with_fill(BUMPER_COLOUR, "stroke=\"#000000\" stroke-width=\"1\""));
        circle(x, y, 2.2, "fill=\"#FFFFFF\"");
    }

    void jamabar(double x, double y, double turn) {
        polygon(x, y, turn, {{-7, -2.5}, {7, -2.5}, {7, 2.5}, {-7, 2.5}},
                attributes_with_fill(JAMABAR_COLOUR, "stroke=\"#000000\" stroke-width=\"1\""));
    }

    void banana(double x, double y) { circle(x, y, 3.5, banana_attributes()); }

    void bunch(double x, double y) {
        for (const auto& [dx, dy] : {std::array<double, 2>{0, -3.4}, {2.9, 1.7}, {-2.9, 1.7}}) {
            circle(x + dx, y + dy, 3, banana_attributes());
        }
    }

    void cone(double x, double y) {
        polygon(x, y, 0, {{0, -6.5}, {5.5, 4.5}, {-5.5, 4.5}},
                attributes_with_fill(CONE_COLOUR, "stroke=\"#000000\" stroke-width=\"1\""));
    }

    void sphere(double x, double y, double stage_radius) {
        circle(x, y, outline_radius(stage_radius), outline_attributes(SPHERE_COLOUR, "1.5\" stroke-dasharray=\"4 3"));
        circle(x, y, 2, attributes_with_fill(SPHERE_COLOUR, ""));
    }

    void cylinder(double x, double y, double stage_radius) {
        circle(x, y, outline_radius(stage_radius), outline_attributes(CYLINDER_COLOUR, "2"));
        circle(x, y, 2, attributes_with_fill(CYLINDER_COLOUR, ""));
    }

    void switch_button(double x, double y, double turn) {
        polygon(x, y, turn + 45, {{-4.5, -4.5}, {4.5, -4.5}, {4.5, 4.5}, {-4.5, 4.5}},
                attributes_with_fill(SWITCH_COLOUR, "stroke=\"#000000\" stroke-width=\"1.2\""));
    }

    void wormhole(double x, double y) {
        std::string ring = "fill=\"#FFFFFF\" stroke=\"";
        ring += WORMHOLE_COLOUR;
        ring += "\" stroke-width=\"3.5\"";
        circle(x, y, 7, ring);
        circle(x, y, 8.75, "fill=\"none\" stroke=\"#000000\" stroke-width=\"0.8\"");
    }

    void wormhole_link(double x1, double y1, double x2, double y2) {
        svg_ << "<path d=\"M";
        svg_.point(x1, y1) << "L";
        svg_.point(x2, y2) << "\" stroke=\"" << WORMHOLE_COLOUR
                           << "\" stroke-width=\"1.6\" stroke-dasharray=\"6 4\"/>\n";
    }

    void draw(Symbol symbol, double x, double y) {
        switch (symbol) {
        case Symbol::START: start(x - 4, y, 90); break;
        case Symbol::GOAL_BLUE: goal(x, y, 0, GOAL_BLUE); break;
        case Symbol::GOAL_GREEN: goal(x, y, 0, GOAL_GREEN); break;
        case Symbol::GOAL_RED: goal(x, y, 0, GOAL_RED); break;
        case Symbol::GOAL_OTHER: goal(x, y, 0, 0); break;
        case Symbol::BUMPER: bumper(x, y); break;
        case Symbol::JAMABAR: jamabar(x, y, 0); break;
        case Symbol::BANANA: banana(x, y); break;
        case Symbol::BUNCH: bunch(x, y); break;
        case Symbol::CONE: cone(x, y); break;
        case Symbol::SPHERE: sphere(x, y, 7 / scale_); break;
        case Symbol::CYLINDER: cylinder(x, y, 7 / scale_); break;
        case Symbol::SWITCH: switch_button(x, y, 0); break;
        case Symbol::WORMHOLE: wormhole(x, y); break;
        }
    }

private:
    static std::string attributes_with_fill(std::string_view colour, std::string_view rest) {
        std::string text = "fill=\"";
        text += colour;
        text += '"';
        if (!rest.empty()) {
            text += ' ';
            text += rest;
        }
        return text;
    }
    // A faintly filled outline; `width` ends the stroke-width attribute's
    // value and may add attributes after it.
    static std::string outline_attributes(std::string_view colour, std::string_view width) {
        std::string text = attributes_with_fill(colour, "fill-opacity=\"0.12\" stroke=\"");
        text += colour;
        text += "\" stroke-width=\"";
        text += width;
        text += '"';
        return text;
    }
    static std::string banana_attributes() {
        std::string text = attributes_with_fill(BANANA_COLOUR, "stroke=\"");
        text += BANANA_OUTLINE;
        text += "\" stroke-width=\"1\"";
        return text;
    }
    // Outlines stay visible however small the stage draws them.
    double outline_radius(double stage_radius) const { return std::max(stage_radius * scale_, 3.0); }

    SvgText& svg_;
    double scale_;
};

void write_item_group_triangles(SvgText& svg, const PreviewFrame& f, const PreviewItemGroup& group,
                                std::size_t index) {
    if (group.triangles.empty()) return;
    svg << "<path id=\"item-group-";
    std::string number;
    append_uint(number, static_cast<std::uint32_t>(index));
    svg << number << "\" fill=\"" << GROUP_COLOURS[index % std::size(GROUP_COLOURS)] << "\" d=\"";
    for (const auto& t : group.triangles) {
        if (!drawable(t)) continue;
        double x[3];
        double y[3];
        for (std::size_t i = 0; i < 3; ++i) {
            x[i] = f.picture_x(t[3 * i]);
            y[i] = f.picture_y(t[3 * i + 2]);
        }
        // Every triangle goes round the same way in the picture, so that under
        // the non-zero fill rule overlapping triangles add up instead of
        // cutting holes in each other.
        const double turn = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        if (turn < 0) {
            std::swap(x[1], x[2]);
            std::swap(y[1], y[2]);
        }
        svg << "M";
        svg.point(x[0], y[0]) << " ";
        svg.point(x[1], y[1]) << " ";
        svg.point(x[2], y[2]) << "Z";
    }
    svg << "\"/>\n";
}

// Sloped faces of every item group, hatched in one path over the colours.
void write_slopes(SvgText& svg, const PreviewFrame& f, const PreviewModel& model) {
    svg << "<path id=\"slopes\" fill=\"url(#hatch)\" d=\"";
    for (const PreviewItemGroup& g : model.item_groups) {
        for (const auto& t : g.triangles) {
            if (!drawable(t) || !sloped(t)) continue;
            svg << "M";
            svg.point(f.picture_x(t[0]), f.picture_y(t[2])) << " ";
            svg.point(f.picture_x(t[3]), f.picture_y(t[5])) << " ";
            svg.point(f.picture_x(t[6]), f.picture_y(t[8])) << "Z";
        }
    }
    svg << "\"/>\n";
}

void write_objects(SvgText& svg, Painter& paint, const PreviewFrame& f, const PreviewModel& model) {
    const auto px = [&](const PreviewPosition& p) { return f.picture_x(p[0]); };
    const auto py = [&](const PreviewPosition& p) { return f.picture_y(p[2]); };

    // Wide outlines first, so the small symbols stay on top of them.
    for (const PreviewItemGroup& g : model.item_groups) {
        for (const auto& o : g.spheres) {
            if (finite(o.position)) paint.sphere(px(o.position), py(o.position), usable_radius(o.radius));
        }
        for (const auto& o : g.cylinders) {
            if (finite(o.position)) paint.cylinder(px(o.position), py(o.position), usable_radius(o.radius));
        }
    }
    // One dashed line per pair of wormholes that lead to each other.
    std::set<std::array<float, 4>> links;
    for (const PreviewItemGroup& g : model.item_groups) {
        for (const auto& o : g.wormholes) {
            if (!o.destination || !finite(o.position) || !finite(*o.destination)) continue;
            const std::array<float, 4> link{o.position[0], o.position[2], (*o.destination)[0], (*o.destination)[2]};
            const std::array<float, 4> back{link[2], link[3], link[0], link[1]};
            if (links.contains(back) || !links.insert(link).second) continue;
            paint.wormhole_link(px(o.position), py(o.position), px(*o.destination), py(*o.destination));
        }
    }
    svg << "<g id=\"objects\">\n";
    for (const PreviewItemGroup& g : model.item_groups) {
        for (const auto& o : g.wormholes) {
            if (finite(o.position)) paint.wormhole(px(o.position), py(o.position));
        }
        for (const auto& o : g.switches) {
            if (finite(o.position)) paint.switch_button(px(o.position), py(o.position), o.rotation_y);
        }
        for (const auto& o : g.jamabars) {
            if (finite(o.position)) paint.jamabar(px(o.position), py(o.position), o.rotation_y);
        }
        for (const auto& o : g.bumpers) {
            if (finite(o.position)) paint.bumper(px(o.position), py(o.position));
        }
        for (const auto& o : g.cones) {
            if (finite(o)) paint.cone(px(o), py(o));
        }
        for (const auto& o : g.bananas) {
            if (!finite(o.position)) continue;
            if (o.type == BANANA_BUNCH) {
                paint.bunch(px(o.position), py(o.position));
            } else {
                paint.banana(px(o.position), py(o.position));
            }
        }
        for (const auto& o : g.goals) {
            if (finite(o.position)) paint.goal(px(o.position), py(o.position), o.rotation_y, o.type);
        }
    }
    for (const PreviewStart& s : model.starts) {
        if (finite(s.position)) paint.start(px(s.position), py(s.position), s.rotation_y);
    }
    svg << "</g>\n";
}

void write_scale_bar(SvgText& svg, const Layout& l) {
    const double units = scale_bar_units(l.frame.scale);
    const double length = units * l.frame.scale;
    const double x = l.map_left + 8;
    const double y = l.map_top + l.map_height + 20;
    svg << "<g id=\"scale\">\n<path d=\"M";
    svg.point(x, y - 5) << "L";
    svg.point(x, y) << "L";
    svg.point(x + length, y) << "L";
    svg.point(x + length, y - 5) << "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.5\"/>\n";
    svg << "<text x=\"" << x + length + 8 << "\" y=\"" << y + 4 << "\">" << unit_text(units)
        << (units == 1 ? " stage unit" : " stage units") << "</text>\n</g>\n";
}

void write_legend(SvgText& svg, Painter& paint, const Layout& l, const PreviewModel& model) {
    const double x = l.legend_left;
    double y = l.map_top;
    const double text_x = x + 40;
    const auto heading = [&](std::string_view text) {
        y += LEGEND_HEADING;
        svg << "<text x=\"" << x << "\" y=\"" << y - 8 << "\" font-weight=\"bold\">" << text << "</text>\n";
    };
    const auto label_line = [&](std::string_view text) {
        svg << "<text x=\"" << text_x << "\" y=\"" << y + 14 << "\">" << text << "</text>\n";
        y += LEGEND_LINE;
    };
    std::string text;

    svg << "<g id=\"legend\">\n";
    heading("Item groups (collision)");
    if (model.item_groups.empty()) label_line("none");
    for (std::size_t i = 0; i < l.legend.groups_listed; ++i) {
        const PreviewItemGroup& g = model.item_groups[i];
        svg << "<rect x=\"" << x + 4 << "\" y=\"" << y + 4 << "\" width=\"18\" height=\"12\" fill=\""
            << GROUP_COLOURS[i % std::size(GROUP_COLOURS)]
            << "\" fill-opacity=\"0.6\" stroke=\"#000000\" stroke-opacity=\"0.45\" stroke-width=\"0.6\"/>\n";
        text = "Item group ";
        append_uint(text, static_cast<std::uint32_t>(i));
        text += ": ";
        append_uint(text, static_cast<std::uint32_t>(g.triangles.size()));
        text += g.triangles.size() == 1 ? " triangle" : " triangles";
        label_line(text);
    }
    if (l.legend.slopes) {
        svg << "<rect x=\"" << x + 4 << "\" y=\"" << y + 4
            << "\" width=\"18\" height=\"12\" fill=\"url(#hatch)\" stroke=\"#000000\" stroke-opacity=\"0.45\" "
               "stroke-width=\"0.6\"/>\n";
        label_line("Slope (hatched)");
    }
    if (l.legend.groups_summed_up) {
        text = "and ";
        append_uint(text, static_cast<std::uint32_t>(model.item_groups.size() - l.legend.groups_listed));
        text += " more";
        label_line(text);
    }

    y += LEGEND_SECTION_GAP;
    heading("Objects");
    if (l.legend.symbols.empty()) label_line("none");
    for (const Symbol symbol : l.legend.symbols) {
        paint.draw(symbol, x + 13, y + 10);
        label_line(SYMBOL_NAMES[static_cast<std::size_t>(symbol)].label);
    }

    y += LEGEND_SECTION_GAP;
    heading("Seen from above");
    // Two arrows: x to the right, z downwards.
    const double ax = x + 6;
    const double ay = y + 4;
    svg << "<path d=\"M";
    svg.point(ax, ay) << "L";
    svg.point(ax + 16, ay) << "M";
    svg.point(ax, ay) << "L";
    svg.point(ax, ay + 16) << "\" stroke=\"#000000\" stroke-width=\"1.5\" fill=\"none\"/>\n<path d=\"M";
    svg.point(ax + 21, ay) << "L";
    svg.point(ax + 15, ay - 3.5) << "L";
    svg.point(ax + 15, ay + 3.5) << "ZM";
    svg.point(ax, ay + 21) << "L";
    svg.point(ax - 3.5, ay + 15) << "L";
    svg.point(ax + 3.5, ay + 15) << "Z\" fill=\"#000000\"/>\n";
    label_line("looking down the y axis:");
    label_line("x to the right, z downwards");
    svg << "</g>\n";
}

}  // namespace

PreviewFrame preview_frame(const PreviewModel& model) { return make_layout(model).frame; }

void write_stage_preview(const StageFile& stage, StageFormat format, const std::string& svg_path,
                         OutputOpener& outputs, Diagnostics& diag) {
    if (format != STAGE_FORMAT_NEW_BE && format != STAGE_FORMAT_NEW_LE) return;
    int error_code = 0;
    const std::unique_ptr<OutputSink> sink = outputs.create(svg_path, OutputMode::TEXT, error_code);
    if (sink == nullptr) {
        diag.output_not_created(svg_path, error_code);
        return;
    }
    // Both separators on every platform, so that the picture of a path is
    // the same wherever it is made.
    const std::size_t slash = stage.path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? stage.path : stage.path.substr(slash + 1);

    Diagnostics quiet{nullptr, nullptr};
    StageStream in(stage.bytes, select_readers(format), stage.path, quiet);
    bool cut = false;
    const PreviewModel model = read_preview_model(in, std::move(name), cut);
    if (cut) {
        diag.warning(stage.path + ": the preview shows only part of the stage: its lists name more objects "
                                  "than the file can hold");
    }
    write_preview_svg(model, *sink);
    // A picture that failed part-way has been removed by its close.
    if (!sink->close()) diag.output_incomplete(svg_path, sink->error_code());
}

void write_preview_svg(const PreviewModel& model, OutputSink& out) {
    const Layout l = make_layout(model);
    const PreviewFrame& f = l.frame;
    SvgText svg(out);
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
        << f.width << "\" height=\"" << f.height << "\" viewBox=\"0 0 " << f.width << " " << f.height
        << "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n";
    // The hatching of sloped faces.
    svg << "<defs><pattern id=\"hatch\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
           "patternTransform=\"rotate(45)\"><path d=\"M0 0L0 6\" stroke=\"#000000\" stroke-opacity=\"0.4\" "
           "stroke-width=\"1.5\"/></pattern></defs>\n";
    svg << "<title>";
    svg.escaped(model.file_name) << "</title>\n";
    svg << "<rect width=\"" << f.width << "\" height=\"" << f.height << "\" fill=\"" << BACKGROUND << "\"/>\n";

    // The title line: the file name and the height of the fallout plane.
    svg << "<text x=\"" << MARGIN << "\" y=\"" << MARGIN + 16 << "\" font-size=\"16\"><tspan font-weight=\"bold\">";
    svg.escaped(model.file_name) << "</tspan>";
    if (model.fallout_y) {
        svg << "   fallout plane at y = " << static_cast<double>(*model.fallout_y);
    } else {
        svg << "   no fallout plane";
    }
    svg << "</text>\n";

    svg << "<rect x=\"" << l.map_left << "\" y=\"" << l.map_top << "\" width=\"" << l.map_width << "\" height=\""
        << l.map_height << "\" fill=\"" << MAP_BACKGROUND << "\" stroke=\"#BBBBBB\"/>\n";

    svg << "<g id=\"collision\" stroke=\"#000000\" stroke-opacity=\"0.45\" stroke-width=\"0.6\" "
           "stroke-linejoin=\"round\" fill-opacity=\"0.6\">\n";
    for (std::size_t i = 0; i < model.item_groups.size(); ++i) {
        write_item_group_triangles(svg, f, model.item_groups[i], i);
    }
    svg << "</g>\n";
    if (l.legend.slopes) write_slopes(svg, f, model);

    Painter paint(svg, f.scale);
    write_objects(svg, paint, f, model);
    write_scale_bar(svg, l);
    write_legend(svg, paint, l, model);
    svg << "</svg>\n";
    svg.flush();
}

}  // namespace pellor
