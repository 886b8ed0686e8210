// The preview's SVG: the collision triangles, the symbols of the objects,
// the scale bar and the legend, each where the layout puts it, drawn with the
// primitives of painter.h.
#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

#include "preview/drawing.h"
#include "preview/painter.h"
#include "preview/preview.h"
#include "stage/config.h"

namespace pellor {

namespace {

using namespace preview_detail;

// The height p[1] is left out of the test because the map never draws it, so an object with a
// broken y still appears. A NaN or infinite x or z would end up as a coordinate in the SVG, so
// callers skip such objects.
bool finite(const PreviewPosition& p) { return std::isfinite(p[0]) && std::isfinite(p[2]); }

// A number of stage units for the scale bar: 1, 2 or 5 times a power of ten,
// without trailing zeros.
std::string unit_text(double units) {
    std::string text;
    append_fixed2(text, units);
    while (text.back() == '0') text.pop_back();
    // The point stops the loop above, so whole numbers keep their own zeros: 0.5 goes from "0.50"
    // to "0.5", and 100 from "100.00" to "100." and here to "100".
    if (text.back() == '.') text.pop_back();
    return text;
}

// Picks the longest round length whose bar is no wider than SCALE_BAR_MAX picture units. If that
// width covers 37 stage units, power is 10; 50 is too long, so the result is 20. The scale must be
// positive, as it is a divisor and its quotient goes into a logarithm.
double scale_bar_units(double scale) {
    const double most = SCALE_BAR_MAX / scale;
    double power = std::pow(10.0, std::floor(std::log10(most)));
    for (const double step : {5.0, 2.0, 1.0}) {
        if (step * power <= most) return step * power;
    }
    // Reached when rounding in log10 or pow leaves power a hair above most, so that even the step
    // of 1 fails the comparison.
    return power;
}

// Writes one path for the whole group, with one closed subpath per drawable triangle. The index
// gives both the id and the colour; the palette has seven entries, so group 7 takes the colour of
// group 0 again. The legend's swatches use the same modulo and must change together with this one.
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
            // Vertex i starts at t[3 * i]; its x and z are taken and the y between them is
            // skipped.
            x[i] = f.picture_x(t[3 * i]);
            y[i] = f.picture_y(t[3 * i + 2]);
        }
        // Every triangle goes round the same way in the picture, so that under
        // the non-zero fill rule overlapping triangles add up instead of
        // cutting holes in each other.
        const double turn = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        // The sign of the cross product tells the direction, and exchanging two corners reverses
        // it. Corners (0,0), (0,1), (1,0) give 0 * 0 - 1 * 1 = -1; after the swap they are (0,0),
        // (1,0), (0,1) and give +1. A triangle seen edge-on gives 0 and stays as it is.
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
    // The fill refers to the pattern with the id "hatch", which write_preview_svg defines at the
    // head of the document; the two names must agree.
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

// SVG paints later elements over earlier ones, so the order of these loops is the stacking order.
// Outlines and links each get a pass over all groups of their own; otherwise a later group's wide
// outline would cover the symbols of an earlier group.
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
            // Besides keeping bad coordinates out of the picture, this keeps NaN out of the set
            // below, whose ordering would break on it.
            if (!o.destination || !finite(o.position) || !finite(*o.destination)) continue;
            const std::array<float, 4> link{o.position[0], o.position[2], (*o.destination)[0], (*o.destination)[2]};
            const std::array<float, 4> back{link[2], link[3], link[0], link[1]};
            // A link from (1,2) to (5,6) is stored as {1,2,5,6}. When the partner's turn comes,
            // its back is that same key, so the line is not drawn twice. The failed insert drops
            // exact repeats. A one-way link has no reverse entry and still gets its line.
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
            // Every type other than BANANA_BUNCH, unknown values included, is drawn as a single
            // banana.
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
    // Starts come after the symbols of all groups, so no other object hides them.
    for (const PreviewStart& s : model.starts) {
        if (finite(s.position)) paint.start(px(s.position), py(s.position), s.rotation_y);
    }
    svg << "</g>\n";
}

// The bar is measured with the map's own scale, so it can be held against distances in the map. It
// sits 20 picture units below the map's lower edge, with both ends turned up by 5.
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
    // y is the top of the next free row, and both lambdas move it. heading advances first and
    // writes above the new y; label_line writes at the current row and then advances. A swatch or
    // symbol must therefore be drawn before its label_line call, or it lands one row too low.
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
    // groups_listed must not exceed the number of item groups, since the index is not checked
    // here.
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
        // With 12 groups of which 10 are listed, the row reads "and 2 more".
        append_uint(text, static_cast<std::uint32_t>(model.item_groups.size() - l.legend.groups_listed));
        text += " more";
        label_line(text);
    }

    y += LEGEND_SECTION_GAP;
    heading("Objects");
    if (l.legend.symbols.empty()) label_line("none");
    for (const Symbol symbol : l.legend.symbols) {
        // The offsets put the symbol on the centre line of the colour swatches above: a swatch
        // starts at x + 4 and is 18 wide, so its middle is x + 13, and y + 4 plus half of 12 is y
        // + 10.
        paint.draw(symbol, x + 13, y + 10);
        // The enum value is the index, so SYMBOL_NAMES must keep the order of Symbol.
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
    // The arrowheads are filled triangles with their tips at 21 and their bases at 15, one unit
    // inside the 16-long shafts, so no gap shows between the two.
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

void write_stage_preview(const StageFile& stage, StageFormat format, const std::string& svg_path,
                         OutputOpener& outputs, Diagnostics& diag) {
    // Any other format returns silently, before an output is created.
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

    // Takes the reader's messages in place of diag, so warnings about damaged lists are not given
    // a second time; the cut flag carries the one thing reported here.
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
    // The layout has to be complete before the first byte goes out, because the root element
    // already states the width and height.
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

    // The stroke and opacity set here are inherited by the group paths, which write just their own
    // fill. The slopes follow after this element is closed, so the hatching is neither outlined
    // nor faded by it.
    svg << "<g id=\"collision\" stroke=\"#000000\" stroke-opacity=\"0.45\" stroke-width=\"0.6\" "
           "stroke-linejoin=\"round\" fill-opacity=\"0.6\">\n";
    for (std::size_t i = 0; i < model.item_groups.size(); ++i) {
        write_item_group_triangles(svg, f, model.item_groups[i], i);
    }
    svg << "</g>\n";
    // The flag also decides the legend's slope row, so hatching and its explanation appear
    // together.
    if (l.legend.slopes) write_slopes(svg, f, model);

    Painter paint(svg, f.scale);
    write_objects(svg, paint, f, model);
    write_scale_bar(svg, l);
    write_legend(svg, paint, l, model);
    svg << "</svg>\n";
    // SvgText does not flush on destruction. Without this call the text since the last full block
    // would be lost, closing tag included, and a picture under 32768 bytes could come out empty.
    svg.flush();
}

}  // namespace pellor
