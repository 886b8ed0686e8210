// Fuzz target: the LZ decoder on arbitrary bytes, as the tool would read them
// from a compressed file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cli/cli.h"
#include "stage/stage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pellor::Diagnostics diag;
    diag.out = nullptr;
    diag.err = nullptr;
    std::vector<std::uint8_t> unpacked;
    pellor::decode_lz_container(std::span<const std::uint8_t>(data, size), unpacked, "fuzz.lz", diag);
    return 0;
}
