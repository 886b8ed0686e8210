// Inputs made in process for more than one benchmark: a mixed corpus for the
// LZ decoder and a stage file whose XML is large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pellor::bench {

// `size` bytes in stretches of 16 to 256 KiB: 45% stage-like records of
// floats and small words, 40% XML-like lines of numbers, 15% random bytes.
// The same size always gives the same bytes.
std::vector<std::uint8_t> mixed_corpus(std::size_t size);

// A big-endian stage of `groups` item groups, each with 300 objects of every
// kind (3300 in all) and an animation of 6 channels of 500 keyframes: about
// 0.86 MB of XML per group from a stage file of a few hundred KiB, since
// every group names the same records.
std::vector<std::uint8_t> item_group_stage(std::uint32_t groups);

}  // namespace pellor::bench
