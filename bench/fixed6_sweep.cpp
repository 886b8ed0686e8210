// Every single-precision value through the six-decimal formatter, each text
// compared with the C library's "%f" of the same value. Not part of the
// benchmark run: it takes about 15 minutes of processor time for all 2^32
// bit patterns, so it sweeps a range of patterns (all of them by default)
// and several ranges may run side by side.
//
// Usage: pellor_fixed6_sweep [FIRST LAST]   (bit patterns, inclusive, in hex)
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <bit>

#include "output/output.h"

int main(int argc, char** argv) {
    std::setlocale(LC_NUMERIC, "C");
    std::uint64_t first = 0;
    std::uint64_t last = 0xFFFFFFFFu;
    if (argc == 3) {
        first = std::strtoull(argv[1], nullptr, 16);
        last = std::strtoull(argv[2], nullptr, 16);
    }
    if ((argc != 1 && argc != 3) || first > last || last > 0xFFFFFFFFu) {
        std::fprintf(stderr, "usage: pellor_fixed6_sweep [FIRST LAST]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t mismatches = 0;
    char ours[pellor::FIXED6_MAX_CHARS];
    char theirs[400];
    for (std::uint64_t bits = first; bits <= last; ++bits) {
        const double value = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
        const char* end = pellor::write_fixed6(ours, value);
        const int size = std::snprintf(theirs, sizeof theirs, "%f", value);
        if (end - ours != size || std::memcmp(ours, theirs, static_cast<std::size_t>(size)) != 0) {
            if (++mismatches <= 10) {
                std::printf("bits %08llx: %.*s, %%f gives %s\n", static_cast<unsigned long long>(bits),
                            static_cast<int>(end - ours), ours, theirs);
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%08llx-%08llx: %llu values, %llu texts differ from %%f (%.0f s)\n",
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
                static_cast<unsigned long long>(last - first + 1), static_cast<unsigned long long>(mismatches),
                seconds);
    return mismatches == 0 ? 0 : 1;
}
