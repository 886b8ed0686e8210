// The primitives of the preview's SVG painter: the palette, the text handed
// to the sink in blocks, and the symbols of the objects. For the sources of
// this folder only.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <string>
#include <string_view>

#include "output/output.h"
#include "preview/drawing.h"
#include "stage/config.h"

namespace pellor::preview_detail {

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

inline std::string_view goal_colour(std::uint16_t type) {
    switch (type) {
    case GOAL_BLUE: return GOAL_BLUE_COLOUR;
    case GOAL_GREEN: return GOAL_GREEN_COLOUR;
    case GOAL_RED: return GOAL_RED_COLOUR;
    default: return GOAL_OTHER_COLOUR;
    }
}

// A turn that is not a number draws the symbol unturned.
inline double radians_of(double degrees) { return std::isfinite(degrees) ? degrees * std::numbers::pi / 180 : 0; }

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

}  // namespace pellor::preview_detail
