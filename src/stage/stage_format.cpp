/*
 * Tells from raw bytes which kind of stage input is at hand and forms the names that go with it.
 * The word at offset 4 is looked up in the marker tables to give a StageFormat, which in turn
 * picks the byte readers. The remaining functions stand alone and work on names or on the first
 * characters of a config; nothing here keeps state between calls.
 */
#include "stage/stage.h"

#include "stage/config.h"

#include <algorithm>
#include <cstring>
#include <array>

namespace pellor {

namespace {

// Each word is bytes 4 to 7 of the file assembled most significant first.
constexpr std::array<std::uint32_t, 22> OLD_FORMAT_MARKERS{
    0x00000064, 0x00000078, 0x0000000A, 0x0000000F, 0x00000005, 0x00000008, 0x0000000E, 0x00000019,
    0x00000014, 0x0000001E, 0x0000003C, 0x0000001B, 0x00000002, 0x00000006, 0x00000004, 0x0000001F,
    0x00000012, 0x0000001A, 0x00000028, 0x000001E0, 0x000000F0, 0x000000C8,
};

// Big-endian floats: 100, 1000, 30, 60, 10, 6000, 3000, 280, 480, 80, 40,
// 2000, 20, 1800, 2, 3, 160, 210, 50, 240, 984, 440, 700, 200.
constexpr std::array<std::uint32_t, 24> NEW_BE_MARKERS{
    0x42C80000, 0x447A0000, 0x41F00000, 0x42700000, 0x41200000, 0x45BB8000, 0x453B8000, 0x438C0000,
    0x43F00000, 0x42A00000, 0x42200000, 0x44FA0000, 0x41A00000, 0x44E10000, 0x40000000, 0x40400000,
    0x43200000, 0x43520000, 0x42480000, 0x43700000, 0x44760000, 0x43DC0000, 0x442F0000, 0x43480000,
};

// The same floats stored little-endian (200 stands twelfth here), then
// 6, 120, 5, 8, 25, 27, 4, 31, 18, 32 and 15, which only occur this way.
constexpr std::array<std::uint32_t, 35> NEW_LE_MARKERS{
    0x0000C842, 0x00007A44, 0x0000F041, 0x00007042, 0x00002041, 0x0080BB45, 0x00803B45,
    0x00008C43, 0x0000F043, 0x0000A042, 0x00002042, 0x00004843, 0x0000FA44, 0x0000A041,
    0x0000E144, 0x00000040, 0x00004040, 0x00002043, 0x00005243, 0x00004842, 0x00007043,
    0x00007644, 0x0000DC43, 0x00002F44, 0x0000C040, 0x0000F042, 0x0000A040, 0x00000041,
    0x0000C841, 0x0000D841, 0x00008040, 0x0000F841, 0x00009041, 0x00000042, 0x00007041,
};

template <std::size_t N>
bool contains(const std::array<std::uint32_t, N>& table, std::uint32_t word) {
    return std::find(table.begin(), table.end(), word) != table.end();
}

}  // namespace

// STAGE_FORMAT_UNKNOWN also gets the big-endian readers, so a caller that must turn such data away
// has to test the format itself.
ByteReaders select_readers(StageFormat format) {
    return format == STAGE_FORMAT_NEW_LE ? LITTLE_ENDIAN_READERS : BIG_ENDIAN_READERS;
}

// The byte order is not known yet, so the word is read big-endian in every case: bytes 42 C8 00 00
// give 0x42C80000, and 00 00 C8 42 give 0x0000C842. No word stands in two tables, so the order of
// the lookups does not matter.
StageFormat detect_stage_format(std::span<const std::uint8_t> bytes) {
    ByteCursor cursor(bytes);
    cursor.seek(4);
    // A file shorter than 8 bytes gives 0xFFFFFFFF, which no table holds.
    const std::uint32_t marker = cursor.read_u32_be();
    if (contains(OLD_FORMAT_MARKERS, marker)) return STAGE_FORMAT_OLD;
    if (contains(NEW_BE_MARKERS, marker)) return STAGE_FORMAT_NEW_BE;
    if (contains(NEW_LE_MARKERS, marker)) return STAGE_FORMAT_NEW_LE;
    return STAGE_FORMAT_UNKNOWN;
}

// The view points into `bytes` and must not outlive them. With 10 bytes, offset 8 and max_bytes
// 32, only 2 bytes are searched; if neither is zero, both are returned with false.
StageName stage_name_at(std::span<const std::uint8_t> bytes, std::uint64_t offset, std::size_t max_bytes) {
    if (offset >= bytes.size()) return {};
    const auto* first = reinterpret_cast<const char*>(bytes.data()) + offset;
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, bytes.size() - offset));
    const void* zero = std::memchr(first, 0, room);
    if (zero == nullptr) return {std::string_view(first, room), false};
    return {std::string_view(first, static_cast<std::size_t>(static_cast<const char*>(zero) - first)), true};
}

bool looks_like_xml_config(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r')) {
        ++at;
    }
    const std::string_view start(reinterpret_cast<const char*>(bytes.data() + at), bytes.size() - at);
    // The '<' test guards substr(1), which throws on the empty view that blank input leaves.
    return (start.starts_with('<') && start.substr(1).starts_with(config_element_name(XML_ELEMENT_PELLOR_STAGE))) ||
           start.starts_with("<?xml");
}

bool ends_in_lz(std::string_view name) {
    if (name.size() < 2) return false;
    const char l = name[name.size() - 2];
    const char z = name[name.size() - 1];
    return (l == 'l' || l == 'L') && (z == 'z' || z == 'Z');
}

// "stage.raw" becomes "stage.lz", while "stage.lz.raw" only loses its ".raw".
std::string compressed_name(std::string_view name) {
    if (name.ends_with(".raw")) name.remove_suffix(4);
    std::string packed(name);
    if (!ends_in_lz(packed)) packed += ".lz";
    return packed;
}

}  // namespace pellor
