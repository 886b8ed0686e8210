// The bundled example stages, laid out with the stage builder. The files in
// examples/ are these layouts, compressed; make_examples writes them and a
// test checks that the committed files still match.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pellor::examples {

// A new-format, big-endian stage with every section the XML config holds:
// two start positions, the fallout plane, an animated background model, fog
// with an animation, and two item groups with a collision grid each, an
// animation, and one or two objects of every kind, wormholes pointing at
// each other across the groups.
std::vector<std::uint8_t> sample_stage();

// An old-format stage: start positions, goals, bumpers, jamabars, bananas,
// background names and two animated objects.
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
