#include "input/input.h"

namespace pellor {

// Placeholder until the LZ codec lands: every compressed file is refused.
int decompress_lz(const std::string& path, std::vector<std::uint8_t>& unpacked, Diagnostics& diag) {
    unpacked.clear();
    diag.error(path + ": LZ decompression is not available in this build");
    return -1;
}

bool decode_lz_container(std::span<const std::uint8_t>, std::vector<std::uint8_t>& out, std::string_view,
                         Diagnostics&) {
    out.clear();
    return false;
}

std::vector<std::uint8_t> compress_lz(std::span<const std::uint8_t>) { return {}; }

}  // namespace pellor
