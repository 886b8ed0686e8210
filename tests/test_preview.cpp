// The stage preview: a well-formed SVG for any model, and what a real SVG
// renderer (rsvg-convert) draws from it, judged pixel by pixel on its PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "preview/preview.h"
#include "support/case_name.h"
#include "support/tool_runner.h"
#include "support/xml_check.h"

#ifdef PELLOR_RENDER_SVG
#include <png.h>
#endif

namespace pellor {
namespace {

// --- Models and their SVG text.

std::array<float, 9> triangle(float x1, float z1, float x2, float z2, float x3, float z3) {
    return {x1, 0, z1, x2, 0, z2, x3, 0, z3};
}

std::string svg_of(const PreviewModel& model) {
    MemoryOutputOpener outputs;
    int error_code = 0;
    const std::unique_ptr<OutputSink> sink = outputs.create("preview.svg", OutputMode::TEXT, error_code);
    write_preview_svg(model, *sink);
    EXPECT_TRUE(sink->close());
    return outputs.files["preview.svg"];
}

// Two bananas on opposite corners fix the stage's extent to -10..10 in x and
// z, whatever else the test puts in.
PreviewModel framed_model() {
    PreviewModel model;
    model.file_name = "test.bin";
    model.fallout_y = -10;
    model.item_groups.resize(1);
    model.item_groups[0].bananas = {{{-10, 0, -10}, 0}, {{10, 0, 10}, 0}};
    return model;
}

TEST(PreviewSvg, OnePathPerItemGroupWithTriangles) {
    PreviewModel model = framed_model();
    model.item_groups.resize(3);
    for (int i = 0; i < 1000; ++i) model.item_groups[0].triangles.push_back(triangle(0, 0, 1, 0, 0, 1));
    model.item_groups[2].triangles.push_back(triangle(0, 0, 1, 0, 0, 1));
    const std::string svg = svg_of(model);
    EXPECT_TRUE(test::xml_well_formed(svg));
    std::size_t paths = 0;
    for (std::size_t at = svg.find("<path id=\"item-group-"); at != std::string::npos;
         at = svg.find("<path id=\"item-group-", at + 1)) {
        ++paths;
    }
    EXPECT_EQ(paths, 2u);
    EXPECT_NE(svg.find("id=\"item-group-2\""), std::string::npos);
}

TEST(PreviewSvg, TitleNamesTheFileAndTheFalloutPlane) {
    PreviewModel model = framed_model();
    model.file_name = "a&b <stage>.lz.raw";
    model.fallout_y = -20.25f;
    const std::string svg = svg_of(model);
    EXPECT_TRUE(test::xml_well_formed(svg));
    EXPECT_NE(svg.find("a&amp;b &lt;stage&gt;.lz.raw</tspan>   fallout plane at y = -20.25"), std::string::npos);
    model.fallout_y.reset();
    EXPECT_NE(svg_of(model).find("no fallout plane"), std::string::npos);
}

// A name is bytes; a damaged stage holds any values. The document must stay
// well-formed and draw only what can be drawn.
TEST(PreviewSvg, HostileNamesAndValuesStayWellFormed) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float INF = std::numeric_limits<float>::infinity();
    PreviewModel model = framed_model();
    model.file_name = std::string("bad\xFF\xC0\x80\x01name\xED\xA0\x80.raw");
    model.fallout_y = NaN;
    PreviewItemGroup& g = model.item_groups[0];
    g.triangles = {triangle(NaN, 0, 1, 0, 0, 1), triangle(0, 0, INF, 0, 0, 1), triangle(0, 0, 1, 0, 0, 1)};
    g.spheres = {{{0, 0, 0}, NaN}, {{NaN, 0, 0}, 1}};
    g.cylinders = {{{1, 0, 1}, -INF}};
    g.goals = {{{INF, 0, 0}, 0, 1}};
    g.wormholes = {{{0, 0, 0}, PreviewPosition{NaN, 0, 0}}};
    model.starts = {{{0, 0, 0}, NaN}};
    const std::string svg = svg_of(model);
    EXPECT_TRUE(test::xml_well_formed(svg));
    // Only the fallout height, which is a text, may say nan.
    std::size_t nans = 0;
    for (std::size_t at = svg.find("nan"); at != std::string::npos; at = svg.find("nan", at + 1)) {
        if (at < 2 || svg.compare(at - 2, 2, "Ba") != 0) ++nans;
    }
    EXPECT_EQ(nans, 1u) << svg;
    EXPECT_EQ(svg.find("inf"), std::string::npos);
}

TEST(PreviewSvg, LegendListsTheKindsTheStageHolds) {
    PreviewModel model = framed_model();
    model.item_groups[0].goals = {{{0, 0, 0}, 0, 0x0201}};
    model.item_groups[0].bananas.push_back({{1, 0, 1}, 1});
    const std::string svg = svg_of(model);
    for (const char* present : {"Goal, red", ">Banana<", "Banana bunch", "x to the right, z downwards"}) {
        EXPECT_NE(svg.find(present), std::string::npos) << present;
    }
    for (const char* absent : {"Goal, blue", "Start", "Wormhole", "Cone"}) {
        EXPECT_EQ(svg.find(absent), std::string::npos) << absent;
    }
}

// --- Rendered pictures.

struct Colour {
    int r, g, b;
};

Colour hex_colour(const char* hex) {
    const long value = std::strtol(hex + 1, nullptr, 16);
    return {static_cast<int>(value >> 16 & 0xFF), static_cast<int>(value >> 8 & 0xFF), static_cast<int>(value & 0xFF)};
}

int distance(const Colour& p, const Colour& q) {
    return std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
}

std::ostream& operator<<(std::ostream& out, const Colour& c) {
    return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

const Colour MAP_BACKGROUND = hex_colour("#F2F2F2");

class Picture {
public:
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    Colour at(double x, double y) const {
        const auto column = static_cast<std::size_t>(x);
        const auto row = static_cast<std::size_t>(y);
        const std::size_t i = 4 * (row * static_cast<std::size_t>(width) + column);
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

// Renders the model's SVG with rsvg-convert and reads the PNG back. The SVG
// is checked with xmllint first.
Picture render(const PreviewModel& model, const PreviewFrame& frame) {
    Picture picture;
#ifdef PELLOR_RENDER_SVG
    test::TempDir dir;
    dir.write("preview.svg", svg_of(model));
    EXPECT_TRUE(test::xml_file_well_formed(dir / "preview.svg"));
    const std::string command = "rsvg-convert -o '" + (dir / "preview.png").string() + "' '" +
                                (dir / "preview.svg").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "rsvg-convert failed (is librsvg2-bin installed?)";

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    const std::string png = (dir / "preview.png").string();
    if (png_image_begin_read_from_file(&image, png.c_str()) == 0) {
        ADD_FAILURE() << "cannot read the rendered PNG: " << image.message;
        return picture;
    }
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "cannot decode the rendered PNG: " << image.message;
    }
    EXPECT_EQ(picture.width, static_cast<int>(frame.width));
    EXPECT_EQ(picture.height, static_cast<int>(frame.height));
#else
    (void)model;
    (void)frame;
#endif
    return picture;
}

#ifdef PELLOR_RENDER_SVG
#define SKIP_WITHOUT_RENDERER() (void)0
#else
// rsvg-convert is a Linux program that the Windows build's tests, run under
// Wine, cannot start; the native run renders the same documents.
#define SKIP_WITHOUT_RENDERER() GTEST_SKIP() << "no SVG renderer in this build"
#endif

TEST(PreviewPicture, OneTriangleColoursItsQuadrantOnly) {
    SKIP_WITHOUT_RENDERER();
    PreviewModel model = framed_model();
    model.item_groups[0].triangles = {triangle(1, 1, 9, 1, 1, 9)};
    const PreviewFrame f = preview_frame(model);
    const Picture picture = render(model, f);
    ASSERT_FALSE(picture.rgba.empty());
    const auto pixel = [&](double x, double z) { return picture.at(f.picture_x(x), f.picture_y(z)); };
    EXPECT_LE(distance(pixel(-4, -4), MAP_BACKGROUND), 1) << pixel(-4, -4);
    EXPECT_LE(distance(pixel(4, -4), MAP_BACKGROUND), 1) << pixel(4, -4);
    EXPECT_LE(distance(pixel(-4, 4), MAP_BACKGROUND), 1) << pixel(-4, 4);
    // x to the right and z downwards: the triangle lies bottom right.
    const Colour inside = pixel(4, 4);
    EXPECT_GT(distance(inside, MAP_BACKGROUND), 60) << inside;
    EXPECT_GT(inside.r - inside.b, 80) << inside << " is not the first group's orange";
}

TEST(PreviewPicture, StartAndGoalSymbolsLieAtTheirPositions) {
    SKIP_WITHOUT_RENDERER();
    PreviewModel model = framed_model();
    model.starts = {{{-5, 1, 5}, 90}};  // facing +x
    model.item_groups[0].goals = {{{5, 0, -5}, 0, 0x0201}};
    const PreviewFrame f = preview_frame(model);
    const Picture picture = render(model, f);
    ASSERT_FALSE(picture.rgba.empty());
    const double start_x = f.picture_x(-5);
    const double start_y = f.picture_y(5);
    EXPECT_LE(distance(picture.at(start_x, start_y), hex_colour("#56B4E9")), 2) << picture.at(start_x, start_y);
    // The arrow points to +x, which is to the right, and nowhere else.
    EXPECT_LE(distance(picture.at(start_x + 12, start_y), hex_colour("#000000")), 40);
    EXPECT_LE(distance(picture.at(start_x - 12, start_y), MAP_BACKGROUND), 1);
    EXPECT_LE(distance(picture.at(start_x, start_y - 12), MAP_BACKGROUND), 1);
    const Colour goal = picture.at(f.picture_x(5), f.picture_y(-5));
    EXPECT_LE(distance(goal, hex_colour("#D55E00")), 2) << goal;
}

TEST(PreviewPicture, TwoItemGroupsTwoColours) {
    SKIP_WITHOUT_RENDERER();
    PreviewModel model = framed_model();
    model.item_groups.resize(2);
    model.item_groups[0].triangles = {triangle(-9, -9, -1, -9, -9, -1)};
    model.item_groups[1].triangles = {triangle(1, 1, 9, 1, 1, 9)};
    const PreviewFrame f = preview_frame(model);
    const Picture picture = render(model, f);
    ASSERT_FALSE(picture.rgba.empty());
    const Colour first = picture.at(f.picture_x(-6), f.picture_y(-6));
    const Colour second = picture.at(f.picture_x(4), f.picture_y(4));
    EXPECT_GT(distance(first, MAP_BACKGROUND), 40) << first;
    EXPECT_GT(distance(second, MAP_BACKGROUND), 40) << second;
    EXPECT_GT(distance(first, second), 60) << first << " and " << second;
}

}  // namespace
}  // namespace pellor
