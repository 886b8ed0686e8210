// The bundled example stages, laid out with the stage builder. The files in
// examples/ are these layouts, compressed; make_examples writes them and a
// test checks that the committed files still match.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pellor::examples {

// A new-format, big-endian stage that looks like one and holds every section
// the XML config has: two starts on a start platform, a floor, a ramp, a gap
// and the goal platform, an island reached by a pair of wormholes (item group
// 0); a lift sliding to and fro over the gap, its own animated item group
// (1); a seesaw beside the course (2). Bananas along the path, a bumper, a
// jamabar, two cones, a sphere, a cylinder, a switch, an animated background
// model and fog. Every collision triangle is made from its corners, with its
// normal on the side its corners wind round.
std::vector<std::uint8_t> sample_stage();

// An old-format stage: start positions, goals, bumpers, jamabars, bananas,
// background names and three animated objects that loop without a jump (a
// windmill, a lift and a door).
std::vector<std::uint8_t> old_stage();

struct Example {
    const char* file_name;  // in examples/
    std::vector<std::uint8_t> (*layout)();
};

inline constexpr Example EXAMPLES[] = {
    {"sample_stage.lz", sample_stage},
    {"old_stage.lz", old_stage},
};

}  // namespace pellor::examples
