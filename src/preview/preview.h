// Stage preview: a map of a stage seen from above, written as an SVG picture.
// The model below is what the picture shows; read_preview_model fills it from
// a new-format stage file with the same coordinates as the XML config and the
// collision OBJ, and write_preview_svg draws it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/output.h"
#include "stage/stage.h"

namespace pellor {

using PreviewPosition = std::array<float, 3>;  // x, y, z

// Objects are seen from above, so of a rotation only the turn about y counts
// (in degrees, as the XML config writes it).
struct PreviewStart {
    PreviewPosition position{};
    float rotation_y = 0;
};

struct PreviewGoal {
    PreviewPosition position{};
    float rotation_y = 0;
    std::uint16_t type = 0;  // GOAL_TYPES of stage/config.h
};

// Bumpers, jamabars and switches.
struct PreviewTurnedObject {
    PreviewPosition position{};
    float rotation_y = 0;
};

struct PreviewBanana {
    PreviewPosition position{};
    std::uint32_t type = 0;  // BANANA_TYPES of stage/config.h
};

// Spheres and cylinders, drawn as outlines at their radius.
struct PreviewRound {
    PreviewPosition position{};
    float radius = 0;
};

struct PreviewWormhole {
    PreviewPosition position{};
    // Where it leads, when its destination is a wormhole record of the file.
    std::optional<PreviewPosition> destination;
};

struct PreviewItemGroup {
    // The rebuilt collision triangles, nine coordinates each (first, second,
    // third vertex), as the OBJ export writes them.
    std::vector<std::array<float, 9>> triangles;
    std::vector<PreviewGoal> goals;
    std::vector<PreviewTurnedObject> bumpers;
    std::vector<PreviewTurnedObject> jamabars;
    std::vector<PreviewBanana> bananas;
    std::vector<PreviewPosition> cones;
    std::vector<PreviewRound> spheres;
    std::vector<PreviewRound> cylinders;
    std::vector<PreviewTurnedObject> switches;
    std::vector<PreviewWormhole> wormholes;
};

struct PreviewModel {
    std::string file_name;  // for the title line
    std::optional<float> fallout_y;
    std::vector<PreviewStart> starts;
    std::vector<PreviewItemGroup> item_groups;
};

// Where the stage lies in the picture. Looking down the y axis from above, x
// runs to the right and z downwards; one picture unit is one pixel of the
// picture at its natural size.
struct PreviewFrame {
    double scale = 1;     // picture units per stage unit
    double origin_x = 0;  // picture position of stage x = 0 ...
    double origin_y = 0;  // ... and of stage z = 0
    double width = 0;     // of the whole picture
    double height = 0;

    double picture_x(double stage_x) const { return origin_x + stage_x * scale; }
    double picture_y(double stage_z) const { return origin_y + stage_z * scale; }
};

// Writes the preview of a new-format stage file (format 1 or 2) to
// `svg_path`. The title names the stage file by the last part of its path. A
// failed output is reported through `diag` (an error line; the path fails)
// and leaves no file behind. Warnings about damaged lists are the XML
// config's to give; the preview gives only its own.
void write_stage_preview(const StageFile& stage, StageFormat format, const std::string& svg_path,
                         OutputOpener& outputs, Diagnostics& diag);

// Reads the picture's content from a new-format stage file, without
// animation: positions as the XML config and the OBJ export give them. Sets
// `cut` when the file names more objects than the picture takes from a file
// of its size (a damaged or crafted file); what was read is drawn.
PreviewModel read_preview_model(StageStream& in, std::string file_name, bool& cut);

PreviewFrame preview_frame(const PreviewModel& model);

// The picture, as SVG text: a title line, one filled <path> per item group
// with triangles, a symbol per object, a scale bar and a legend. Numbers are
// written with two decimals by the project's formatter, so the text is the
// same on every platform.
void write_preview_svg(const PreviewModel& model, OutputSink& out);

}  // namespace pellor
