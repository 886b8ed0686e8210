// The stage preview: a well-formed SVG for any model, and what a real SVG
// renderer (rsvg-convert) draws from it, judged pixel by pixel on its PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "builder/builder.h"
#include "collision/collision.h"
#include "collision_builder.h"
#include "example_stages.h"
#include "lz/lz.h"
#include "png_source.h"
#include "preview/preview.h"
#include "stage/layout.h"
#include "stage_builder.h"
#include "support/case_name.h"
#include "support/extract_run.h"
#include "support/tool_runner.h"
#include "support/xml_check.h"

#ifdef PELLOR_RENDER_SVG
#include <png.h>
#endif

namespace pellor {
namespace {

// --- Models and their SVG text.

std::array<float, 9> triangle(float x1, float z1, float x2, float z2, float x3, float z3) {
    // Corners are x, y, z triples with every y at 0, so the triangle lies flat and shows its full
    // area in the picture, which looks along y.
    return {x1, 0, z1, x2, 0, z2, x3, 0, z3};
}

// Writes into memory under a fixed name and looks the text up under that same name once close has
// reported success. Each call has an opener of its own, so a test may call this repeatedly with a
// changed model.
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
    // Tests that need more groups resize item_groups, which keeps group 0 and these two bananas,
    // so the frame stays as it is.
    PreviewModel model;
    model.file_name = "test.bin";
    model.fallout_y = -10;
    model.item_groups.resize(1);
    // Each banana is a position followed by its type: 0 is the single banana, 1 the bunch, as the
    // legend test shows.
    model.item_groups[0].bananas = {{{-10, 0, -10}, 0}, {{10, 0, 10}, 0}};
    return model;
}

TEST(PreviewSvg, OnePathPerItemGroupWithTriangles) {
    PreviewModel model = framed_model();
    // Group 1 gets no triangles. It must yield no path, which is why three groups are expected to
    // give two.
    model.item_groups.resize(3);
    // A thousand triangles in one group must still share a single path element.
    for (int i = 0; i < 1000; ++i) model.item_groups[0].triangles.push_back(triangle(0, 0, 1, 0, 0, 1));
    model.item_groups[2].triangles.push_back(triangle(0, 0, 1, 0, 0, 1));
    const std::string svg = svg_of(model);
    EXPECT_TRUE(test::xml_well_formed(svg));
    std::size_t paths = 0;
    // Each search starts one character after the last hit, so the loop ends and counts every
    // occurrence once.
    for (std::size_t at = svg.find("<path id=\"item-group-"); at != std::string::npos;
         at = svg.find("<path id=\"item-group-", at + 1)) {
        ++paths;
    }
    EXPECT_EQ(paths, 2u);
    // The id carries the group's index, not a running number of the paths: the second path written
    // is still item-group-2, because group 1 was left out.
    EXPECT_NE(svg.find("id=\"item-group-2\""), std::string::npos);
}

TEST(PreviewSvg, TitleNamesTheFileAndTheFalloutPlane) {
    PreviewModel model = framed_model();
    model.file_name = "a&b <stage>.lz.raw";
    // -20.25 has an exact binary value, so the expected text needs no allowance for rounding.
    model.fallout_y = -20.25f;
    const std::string svg = svg_of(model);
    EXPECT_TRUE(test::xml_well_formed(svg));
    EXPECT_NE(svg.find("a&amp;b &lt;stage&gt;.lz.raw</tspan>   fallout plane at y = -20.25"), std::string::npos);
    // An empty optional means that the stage has no plane. That differs from a plane at NaN, which
    // the next test has printed as a number.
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
    // One bad coordinate in any corner spoils a whole triangle. The third one is finite and stands
    // among the bad ones as something that can be drawn.
    g.triangles = {triangle(NaN, 0, 1, 0, 0, 1), triangle(0, 0, INF, 0, 0, 1), triangle(0, 0, 1, 0, 0, 1)};
    // One sphere has a bad radius, the other a bad centre; either would put nan into an attribute
    // if it were written.
    g.spheres = {{{0, 0, 0}, NaN}, {{NaN, 0, 0}, 1}};
    g.cylinders = {{{1, 0, 1}, -INF}};
    g.goals = {{{INF, 0, 0}, 0, 1}};
    // Only the destination is bad here. The wormhole's own position is finite, so the two ends
    // have to be judged separately.
    g.wormholes = {{{0, 0, 0}, PreviewPosition{NaN, 0, 0}}};
    // The position is finite and the facing is not, so a check of positions alone would let nan
    // into the arrow.
    model.starts = {{{0, 0, 0}, NaN}};
    const std::string svg = svg_of(model);
    EXPECT_TRUE(test::xml_well_formed(svg));
    // Only the fallout height, which is a text, may say nan.
    std::size_t nans = 0;
    for (std::size_t at = svg.find("nan"); at != std::string::npos; at = svg.find("nan", at + 1)) {
        // "Banana" contains "nan" after "Ba", and the framed model's bananas put that word into
        // the legend, so such hits are not counted. Testing at < 2 first keeps at - 2 from
        // wrapping round below zero.
        if (at < 2 || svg.compare(at - 2, 2, "Ba") != 0) ++nans;
    }
    EXPECT_EQ(nans, 1u) << svg;
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    // Each byte that begins no character XML allows becomes U+FFFD (the
    // control character and each byte of the encoded surrogate too).
    const std::string R = "\xEF\xBF\xBD";
    // Four marks stand for FF, C0, 80 and 01, and three for ED, A0 and 80: one for each byte, not
    // one for each damaged sequence.
    EXPECT_NE(svg.find("<title>bad" + R + R + R + R + "name" + R + R + R + ".raw</title>"), std::string::npos) << svg;
    // Valid two-byte and four-byte characters pass through unchanged, as do the tab and the
    // apostrophe; only the double quote is escaped.
    model.file_name = "\"\xC3\xA9\xF0\x9F\x98\x80\t'.raw";
    EXPECT_NE(svg_of(model).find("<title>&quot;\xC3\xA9\xF0\x9F\x98\x80\t'.raw</title>"), std::string::npos);
}

// A write that passes the argument's output budget throws, and the picture
// lets the exception through: the argument stops, the run goes on. The
// budget is checked as the sink hands on a block, so the picture is made
// larger than a block (more than 32 bytes per triangle) as well as larger
// than the budget.
TEST(PreviewSvg, OutputBudgetStopsThePictureWithItsException) {
    PreviewModel model = framed_model();
    for (std::size_t i = 0; i < OutputSink::BLOCK_SIZE / 32; ++i) {
        model.item_groups[0].triangles.push_back(triangle(0, 0, 1, 0, 0, 1));
    }
    MemoryOutputOpener outputs;
    int error_code = 0;
    const std::unique_ptr<OutputSink> sink = outputs.create("preview.svg", OutputMode::TEXT, error_code);
    OutputBudget budget;
    budget.limit = 50000;
    sink->limit_to(budget, "preview.svg");
    EXPECT_THROW(write_preview_svg(model, *sink), OutputLimitReached);
}

TEST(PreviewSvg, LegendListsTheKindsTheStageHolds) {
    PreviewModel model = framed_model();
    // The last value is the goal's type; 0x0201 is the one that the legend calls red.
    model.item_groups[0].goals = {{{0, 0, 0}, 0, 0x0201}};
    model.item_groups[0].bananas.push_back({{1, 0, 1}, 1});
    const std::string svg = svg_of(model);
    // The angle brackets in ">Banana<" demand the complete text of an element. Without them the
    // entry "Banana bunch" would satisfy the search as well.
    for (const char* present : {"Goal, red", ">Banana<", "Banana bunch", "x to the right, z downwards"}) {
        EXPECT_NE(svg.find(present), std::string::npos) << present;
    }
    // These words may stand nowhere in the document, not only outside the legend. The search minds
    // upper and lower case, so a lower-case "start" in an attribute does no harm.
    for (const char* absent : {"Goal, blue", "Start", "Wormhole", "Cone"}) {
        EXPECT_EQ(svg.find(absent), std::string::npos) << absent;
    }
}

// Twelve item groups are listed one by one; from thirteen on the last line
// sums up the rest.
TEST(PreviewSvg, LegendListsTwelveGroupsAndSumsUpTheRest) {
    struct Row {
        std::size_t groups;
        const char* last_listed;
        const char* summed_up;  // null: no such line
    };
    // Groups are numbered from 0, so twelve groups end with number 11. With thirteen, number 12 is
    // the one counted in "and 1 more" and is not named itself.
    for (const Row& row : {Row{12, "Item group 11:", nullptr}, Row{13, "Item group 11:", "and 1 more"}}) {
        PreviewModel model = framed_model();
        // The added groups are empty; they are expected in the legend all the same.
        model.item_groups.resize(row.groups);
        const std::string svg = svg_of(model);
        EXPECT_NE(svg.find(row.last_listed), std::string::npos) << row.groups;
        EXPECT_EQ(svg.find("Item group 12:"), std::string::npos) << row.groups;
        if (row.summed_up != nullptr) {
            EXPECT_NE(svg.find(row.summed_up), std::string::npos) << row.groups;
        } else {
            // The search leaves out the number, so a summing-up line with any count would be
            // found.
            EXPECT_EQ(svg.find(" more<"), std::string::npos) << row.groups;
        }
    }
}

// --- Rendered pictures.

struct Colour {
    // Signed ints rather than bytes, so that subtracting two channels can go below zero before abs
    // is taken.
    int r, g, b;
};

// Expects a '#' and six hex digits, and skips the '#'. Shifts bind tighter than &, so each channel
// is moved down first and masked after: "#D55E00" gives 213, 94, 0.
Colour hex_colour(const char* hex) {
    const long value = std::strtol(hex + 1, nullptr, 16);
    return {static_cast<int>(value >> 16 & 0xFF), static_cast<int>(value >> 8 & 0xFF), static_cast<int>(value & 0xFF)};
}

int distance(const Colour& p, const Colour& q) {
    // The largest difference in any one channel, not the sum of the three. #D55E00 against #F2F2F2
    // differs by 29, 148 and 242, so the distance is 242.
    return std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
}

// Lets a failed check print the colour that was found.
std::ostream& operator<<(std::ostream& out, const Colour& c) {
    return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The colour expected wherever the map has nothing drawn on it.
const Colour MAP_BACKGROUND = hex_colour("#F2F2F2");

class Picture {
public:
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    // Coordinates are cut down to whole pixels, and rows lie one after another with four bytes a
    // pixel: in a picture 100 wide, (10.7, 2.3) is column 10 of row 2, so i = 4 * (200 + 10) =
    // 840. Alpha is dropped. The point must lie inside a picture that has been read, so tests
    // assert that rgba is not empty before they call this.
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
    // The paths are quoted for the shell, which would otherwise split them at spaces, and the
    // renderer's error text joins its normal output.
    const std::string command = "rsvg-convert -o '" + (dir / "preview.png").string() + "' '" +
                                (dir / "preview.svg").string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "rsvg-convert failed (is librsvg2-bin installed?)";

    png_image image{};
    // libpng wants the version set and the rest of the struct zeroed before the first call.
    image.version = PNG_IMAGE_VERSION;
    const std::string png = (dir / "preview.png").string();
    // This call reads only the header and fills in width and height; the pixels come with the
    // finish call below.
    if (png_image_begin_read_from_file(&image, png.c_str()) == 0) {
        ADD_FAILURE() << "cannot read the rendered PNG: " << image.message;
        // The picture goes back with rgba empty, which the callers' assertion catches before any
        // pixel is looked up.
        return picture;
    }
    // The format must be chosen between the two libpng calls. PNG_IMAGE_SIZE depends on it, so the
    // buffer is sized only afterwards, at four bytes a pixel.
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows from the top down, which is the arrangement that
    // Picture::at computes with.
    if (png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "cannot decode the rendered PNG: " << image.message;
    }
    // One SVG unit must become one pixel. Only then can the results of picture_x and picture_y be
    // used as pixel coordinates without scaling.
    EXPECT_EQ(picture.width, static_cast<int>(frame.width));
    EXPECT_EQ(picture.height, static_cast<int>(frame.height));
#else
    (void)model;
    (void)frame;
#endif
    return picture;
}

#ifdef PELLOR_RENDER_SVG
// GTEST_SKIP returns from the function it stands in, so this macro belongs in the test body
// itself, ahead of the call to render.
#define SKIP_WITHOUT_RENDERER() (void)0
#else
// rsvg-convert is a Linux program that the Windows build's tests, run under
// Wine, cannot start; the native run renders the same documents.
#define SKIP_WITHOUT_RENDERER() GTEST_SKIP() << "no SVG renderer in this build"
#endif

TEST(PreviewPicture, OneTriangleColoursItsQuadrantOnly) {
    SKIP_WITHOUT_RENDERER();
    PreviewModel model = framed_model();
    // The slanted side runs along x + z = 10. The point (4, 4) sampled below has the sum 8 and so
    // lies inside, well clear of the smoothed edges.
    model.item_groups[0].triangles = {triangle(1, 1, 9, 1, 1, 9)};
    // The frame must come from the same model that is rendered, since it maps stage coordinates to
    // the pixels of that picture.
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
    // Orange has much red and little blue, so their difference tells it from a grey of any
    // brightness.
    EXPECT_GT(inside.r - inside.b, 80) << inside << " is not the first group's orange";
}

TEST(PreviewPicture, StartAndGoalSymbolsLieAtTheirPositions) {
    SKIP_WITHOUT_RENDERER();
    PreviewModel model = framed_model();
    // A start is a position and a facing in degrees.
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
    // The offsets of 12 are pixels, not stage units. At that distance only the arrow may still
    // cover the background, so a wrong direction shows in one of these checks.
    EXPECT_LE(distance(picture.at(start_x - 12, start_y), MAP_BACKGROUND), 1);
    EXPECT_LE(distance(picture.at(start_x, start_y - 12), MAP_BACKGROUND), 1);
    const Colour goal = picture.at(f.picture_x(5), f.picture_y(-5));
    EXPECT_LE(distance(goal, hex_colour("#D55E00")), 2) << goal;
}

TEST(PreviewPicture, TwoItemGroupsTwoColours) {
    SKIP_WITHOUT_RENDERER();
    PreviewModel model = framed_model();
    model.item_groups.resize(2);
    // This triangle fills the corner up to x + z = -10. The sample at (-6, -6) has the sum -12 and
    // is inside; the other group is sampled at (4, 4), inside its own triangle.
    model.item_groups[0].triangles = {triangle(-9, -9, -1, -9, -9, -1)};
    model.item_groups[1].triangles = {triangle(1, 1, 9, 1, 1, 9)};
    const PreviewFrame f = preview_frame(model);
    const Picture picture = render(model, f);
    ASSERT_FALSE(picture.rgba.empty());
    const Colour first = picture.at(f.picture_x(-6), f.picture_y(-6));
    const Colour second = picture.at(f.picture_x(4), f.picture_y(4));
    EXPECT_GT(distance(first, MAP_BACKGROUND), 40) << first;
    EXPECT_GT(distance(second, MAP_BACKGROUND), 40) << second;
    // Both samples could differ from the background and still be alike, so the two are also
    // compared with each other.
    EXPECT_GT(distance(first, second), 60) << first << " and " << second;
}

// --- From a stage file.

PreviewModel model_of(const StageBuilder& b, StageFormat format) {
    Diagnostics quiet{nullptr, nullptr};
    StageStream in(b.bytes(), select_readers(format), "stage.bin", quiet);
    bool cut = false;
    // The read must be complete: for the small stages built here, a set cut flag means that a
    // bound was applied where none was needed.
    PreviewModel model = read_preview_model(in, "stage.bin", cut);
    EXPECT_FALSE(cut);
    return model;
}

// The parameter is the stage format, so the same stage is built and read once in each byte order.
class PreviewModelOf : public ::testing::TestWithParam<StageFormat> {};

// The fields the picture uses, read where the XML config reads them, and the
// triangles the OBJ export writes (each distinct one once).
TEST_P(PreviewModelOf, ReadsWhatTheConfigAndTheObjHold) {
    namespace field = layout::item_group;
    StageBuilder b(GetParam());
    // Angles are stored as parts of 65536 for a full turn: 16384 is a quarter and must be read as
    // 90 degrees. The goal's 32768 below becomes 180.
    const std::uint32_t start = b.record().vec3(1, 2, 3).angles(0, 16384, 0).u16(0).offset();
    const std::uint32_t fallout = b.record().f32(-12.5f).offset();
    // The header holds file offsets, not the values, so each record is appended first and its
    // offset entered here.
    b.put_u32(layout::header::START_POSITIONS, start);
    b.put_u32(layout::header::FALLOUT_PLANE, fallout);

    const TriangleFields floor = triangle_from_corners({0, 0, 0}, {0, 0, 4}, {4, 0, 0});
    // The same triangle goes in twice, so the size check below can tell a dropped duplicate from a
    // kept one.
    const std::uint32_t triangles = add_triangles(b, {floor, floor});
    const std::uint32_t cells = add_cells(b, {{1}});
    add_item_groups(b, {{triangles, cells, 1, 1}, {}});
    // The two groups are the last thing appended so far, so their start is counted back from the
    // end. This has to happen before the next record makes the builder grow.
    const std::uint32_t groups = b.size() - 2 * layout::ITEM_GROUP_SIZE;
    const std::uint32_t second = groups + layout::ITEM_GROUP_SIZE;

    b.put_list(groups + field::GOALS, 1, b.record().vec3(5, 0, -5).angles(0, 32768, 0).u16(0x0101).offset());
    // Both bananas are written in one record because a list is a count and the offset of its first
    // element, with the others directly behind it.
    b.put_list(groups + field::BANANAS, 2, b.record().vec3(1, 0, 1).u32(0).vec3(2, 0, 2).u32(1).offset());
    b.put_list(groups + field::SPHERES, 1, b.record().vec3(7, 1, 7).f32(2.5f).pad(4).offset());
    b.put_list(second + field::CYLINDERS, 1,
               b.record().vec3(-7, 0, 7).f32(0.5f).f32(3).angles(0, 0, 0).u16(0).offset());
    // Two wormholes leading to each other from different item groups, and a
    // third that leads to no wormhole record.
    const std::uint32_t holes = b.reserve(3 * layout::WORMHOLE_SIZE);
    const float hole_positions[3][3] = {{-3, 0, -3}, {3, 0, 3}, {0, 0, 9}};
    // Destinations are file offsets of wormhole records, which is why room for all three is
    // reserved before any is filled. The first two name each other; offset 4 lies ahead of all of
    // them and matches none.
    const std::uint32_t destinations[3] = {holes + layout::WORMHOLE_SIZE, holes, 4};
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t at = holes + i * layout::WORMHOLE_SIZE;
        for (std::uint32_t axis = 0; axis < 3; ++axis) {
            b.put_f32(at + layout::wormhole::POSITION + 4 * axis, hole_positions[i][axis]);
        }
        b.put_u32(at + layout::wormhole::DESTINATION, destinations[i]);
    }
    b.put_list(groups + field::WORMHOLES, 1, holes);
    // The three records lie in a row, but the groups share them out: the first group lists record
    // 0, the second lists records 1 and 2.
    b.put_list(second + field::WORMHOLES, 2, holes + layout::WORMHOLE_SIZE);

    const PreviewModel model = model_of(b, GetParam());
    ASSERT_EQ(model.starts.size(), 1u);
    EXPECT_EQ(model.starts[0].position, (PreviewPosition{1, 2, 3}));
    EXPECT_EQ(model.starts[0].rotation_y, 90);
    EXPECT_EQ(model.fallout_y, -12.5f);
    ASSERT_EQ(model.item_groups.size(), 2u);
    const PreviewItemGroup& g = model.item_groups[0];
    ASSERT_EQ(g.triangles.size(), 1u) << "a repeated triangle is drawn once, as the OBJ writes it once";
    // The expected corners are rebuilt from the stored fields, not taken from the corners given
    // above. Rounding in the rotation and the offsets is then the same on both sides, and an exact
    // comparison holds.
    CollisionTriangleRecord record;
    record.vertex1 = floor.vertex1;
    record.rotation = floor.rotation;
    record.vertex2_offset = floor.vertex2_offset;
    record.vertex3_offset = floor.vertex3_offset;
    EXPECT_EQ(g.triangles[0], rebuild_collision_triangle(record));
    ASSERT_EQ(g.goals.size(), 1u);
    EXPECT_EQ(g.goals[0].position, (PreviewPosition{5, 0, -5}));
    EXPECT_EQ(g.goals[0].rotation_y, 180);
    EXPECT_EQ(g.goals[0].type, 0x0101);
    ASSERT_EQ(g.bananas.size(), 2u);
    EXPECT_EQ(g.bananas[1].type, 1u);
    ASSERT_EQ(g.spheres.size(), 1u);
    EXPECT_EQ(g.spheres[0].radius, 2.5f);
    ASSERT_EQ(model.item_groups[1].cylinders.size(), 1u);
    EXPECT_EQ(model.item_groups[1].cylinders[0].radius, 0.5f);

    const auto& holes_0 = g.wormholes;
    const auto& holes_1 = model.item_groups[1].wormholes;
    ASSERT_EQ(holes_0.size(), 1u);
    ASSERT_EQ(holes_1.size(), 2u);
    // The offset has been turned into the position of the wormhole it names, although that one
    // belongs to the other group.
    EXPECT_EQ(holes_0[0].destination, (PreviewPosition{3, 0, 3}));
    EXPECT_EQ(holes_1[0].destination, (PreviewPosition{-3, 0, -3}));
    // Offset 4 names no wormhole, so the destination stays empty and the wormhole itself is kept.
    EXPECT_FALSE(holes_1[1].destination.has_value());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, PreviewModelOf, ::testing::Values(STAGE_FORMAT_NEW_BE, STAGE_FORMAT_NEW_LE));

// A small file whose every item group names the same long lists asks for far
// more objects than it holds; the picture takes a bounded part of them.
// A platform added in the OBJ of a stage and built into it shows in the
// preview of the built stage, where it lies.
TEST(PreviewPicture, BuiltStageShowsAPlatformAddedInItsObj) {
    SKIP_WITHOUT_RENDERER();
    const std::vector<std::uint8_t> base = examples::sample_stage();
    // The base's OBJ as the export writes it, and a platform beyond all its
    // triangles (which reach x = 17) in item group 0.
    Diagnostics quiet{nullptr, nullptr};
    StageStream in(base, BIG_ENDIAN_READERS, "stage", quiet);
    // The header entry is a count and an offset; the loop below uses it to reach each group's
    // collision grid in turn.
    in.seek(layout::header::ITEM_GROUPS);
    const ListRef groups = in.list_ref();
    MemoryOutputOpener outputs;
    ObjExport exporter(true, "stage", outputs);
    for (std::uint32_t i = 0; i < groups.count; ++i) {
        in.seek(groups.offset + i * layout::ITEM_GROUP_SIZE + layout::item_group::COLLISION_GRID);
        exporter.export_grid(in, read_collision_grid(in), i);
    }
    // The export must be finished before its text is taken from outputs.
    exporter.finish(quiet);
    // Negative indices in an OBJ face count back from the latest vertex, so -4 to -1 are the four
    // just added, however many the export wrote before. They form a square from x = 24 to 32 and z
    // = -4 to 4, with its centre at (28, 0).
    const std::string obj = outputs.files["stage.obj"] +
                            "o Item_Group_0.001\nv 24 0 -4\nv 24 0 4\nv 32 0 4\nv 32 0 -4\nf -4 -3 -2 -1\n";
    const std::vector<std::uint8_t> obj_bytes(obj.begin(), obj.end());
    const std::string config = test::extract(base, STAGE_FORMAT_NEW_BE).xml;

    // The inputs point at the config, the base and the OBJ bytes, so all of these must live until
    // build_stage has returned.
    BuildInputs inputs{{reinterpret_cast<const std::uint8_t*>(config.data()), config.size()}, "stage.xml", &base};
    inputs.obj = &obj_bytes;
    inputs.obj_path = "stage.obj";
    std::vector<std::uint8_t> built;
    ASSERT_TRUE(build_stage(inputs, built, quiet));
    StageStream built_in(built, BIG_ENDIAN_READERS, "stage", quiet);
    bool cut = false;
    const PreviewModel model = read_preview_model(built_in, "stage", cut);
    const PreviewFrame f = preview_frame(model);
    const Picture picture = render(model, f);
    ASSERT_FALSE(picture.rgba.empty());
    // The first group's orange inside the platform, none beside it.
    const Colour inside = picture.at(f.picture_x(28), f.picture_y(0));
    EXPECT_GT(distance(inside, MAP_BACKGROUND), 60) << inside;
    EXPECT_GT(inside.r - inside.b, 80) << inside << " is not the first group's orange";
    // The platform ends at z = 4 and z = -4, so samples at 8 and -8 lie four units past its edges.
    EXPECT_LE(distance(picture.at(f.picture_x(28), f.picture_y(8)), MAP_BACKGROUND), 1);
    EXPECT_LE(distance(picture.at(f.picture_x(28), f.picture_y(-8)), MAP_BACKGROUND), 1);
}

TEST(PreviewModelOfDamagedFile, IsBoundedByTheFileSize) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::uint32_t groups = b.reserve(40 * layout::ITEM_GROUP_SIZE);
    // The header claims 4294967295 groups where 40 have been reserved.
    b.put_list(layout::header::ITEM_GROUPS, 0xFFFFFFFF, groups);
    for (std::uint32_t i = 0; i < 40; ++i) {
        // All 40 groups point at the same offset, and each claims the largest count possible, so
        // the same few bytes are asked for again and again.
        b.put_list(groups + i * layout::ITEM_GROUP_SIZE + layout::item_group::BANANAS, 0xFFFFFFFF, 0x100);
    }
    Diagnostics quiet{nullptr, nullptr};
    StageStream in(b.bytes(), select_readers(STAGE_FORMAT_NEW_BE), "stage.bin", quiet);
    bool cut = false;
    const PreviewModel model = read_preview_model(in, "stage.bin", cut);
    EXPECT_TRUE(cut);
    std::size_t bananas = 0;
    for (const PreviewItemGroup& g : model.item_groups) bananas += g.bananas.size();
    // The most allowed is 262144 bananas and one more for every 16 bytes of file, 16 being the
    // size of a banana record: three floats and a type.
    EXPECT_LE(bananas, (std::size_t{1} << 18) + b.size() / 16);
    EXPECT_TRUE(test::xml_well_formed(svg_of(model)));
}

// --- Through the tool.

std::string without_carriage_returns(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST(PreviewRun, WritesThePictureAndNothingElseChanges) {
    const std::vector<std::uint8_t> packed = compress_lz(examples::sample_stage());
    test::TempDir plain;
    plain.write("stage.lz", packed);
    // The run without -preview is the standard: its console output and its files are compared with
    // those of the pictured run.
    const test::ToolRun without = test::run_tool(plain, {"-collision", "stage.lz"});
    test::TempDir pictured;
    pictured.write("stage.lz", packed);
    const test::ToolRun with = test::run_tool(pictured, {"-collision", "-preview", "stage.lz"});

    EXPECT_EQ(with.exit_code, 0);
    EXPECT_EQ(with.raw_out, without.raw_out);
    EXPECT_EQ(with.err, "");
    std::vector<std::string> names = pictured.entries();
    // With the picture taken off the list, the names must match exactly, so any other extra or
    // lost file shows.
    std::erase(names, "stage.lz.raw.svg");
    EXPECT_EQ(names, plain.entries());
    for (const std::string& name : plain.entries()) {
        EXPECT_TRUE(pictured.read(name) == plain.read(name)) << name << " differs";
    }
    const std::string svg = pictured.read("stage.lz.raw.svg");
    EXPECT_TRUE(test::xml_well_formed(svg));
    EXPECT_NE(svg.find("<tspan font-weight=\"bold\">stage.lz.raw</tspan>"), std::string::npos);
    // All CRs are removed and the platform's line breaks put back. The text comes out unchanged
    // only if every line already ended the native way; a mixture would differ.
    EXPECT_EQ(svg, test::native_lines(without_carriage_returns(svg))) << "not written as a text file";
}

TEST(PreviewRun, LegacyConversionsSayTheyHaveNone) {
    test::TempDir dir;
    dir.write("new.bin", examples::sample_stage());
    dir.write("old.bin", examples::old_stage());
    // The same first two conversions without -preview give the output that the longer run has to
    // begin with.
    const test::ToolRun without = test::run_tool(dir, {"old.bin", "-legacy", "new.bin"});
    // new.bin is named twice, after -legacy and after -new, which makes three conversions in the
    // summary. Only the last has a picture.
    const test::ToolRun run = test::run_tool(dir, {"-preview", "old.bin", "-legacy", "new.bin", "-new", "new.bin"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err,
              "WARNING: old.bin: no preview for the legacy config\n"
              "WARNING: new.bin: no preview for the legacy config\n"
              "Summary: 3 of 3 files converted, 0 failed\n");
    // The third conversion may add its own lines behind, so only the beginning is compared.
    EXPECT_TRUE(run.out.starts_with(without.out));
    EXPECT_TRUE(dir.exists("new.bin.svg"));
    EXPECT_FALSE(dir.exists("old.bin.svg"));
}

// The README shows docs/preview.png, rendered from docs/sample_stage.svg;
// both are remade by the docs_preview target. The SVG must be what the tool
// writes for the example today (on every platform alike, line breaks aside),
// and the PNG must carry the hash of that SVG.
TEST(PreviewDocs, CommittedPictureIsUpToDate) {
    test::TempDir dir;
    dir.write("sample_stage.lz", test::read_file(std::filesystem::path(EXAMPLES_DIR) / "sample_stage.lz"));
    const test::ToolRun run = test::run_tool(dir, {"-preview", "sample_stage.lz"});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    const std::string committed = test::read_file(std::filesystem::path(DOCS_DIR) / "sample_stage.svg");
    EXPECT_TRUE(test::xml_file_well_formed(std::filesystem::path(DOCS_DIR) / "sample_stage.svg"));
    // CRs are dropped from both texts, so neither the platform nor the way the file was checked
    // out affects the comparison.
    const std::string fresh = without_carriage_returns(dir.read("sample_stage.lz.raw.svg"));
    EXPECT_EQ(without_carriage_returns(committed), fresh)
        << "docs/sample_stage.svg is out of date: cmake --build --preset dev --target docs_preview";
    const auto source = png_source::source_of(test::read_file(std::filesystem::path(DOCS_DIR) / "preview.png"));
    ASSERT_TRUE(source.has_value()) << "docs/preview.png names no source";
    // The PNG is judged by the hash it carries, not by its pixels. The hash is compared with the
    // fresh text, so a PNG made from an outdated SVG fails even when the committed SVG matches it.
    EXPECT_EQ(*source, png_source::text_hash(fresh))
        << "docs/preview.png is out of date: cmake --build --preset dev --target docs_preview";
}

}  // namespace
}  // namespace pellor
