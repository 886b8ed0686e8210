/*
 * Assembles 16- and 32-bit words byte by byte where the input may run out, and reads the stage
 * header and an item group's collision grid. The cursor methods share one helper that pads missing
 * bytes with 0xFF; the two byte orders then treat a partial word differently. The header and grid
 * readers seek to each field before reading it, so their order need not follow the file, and both
 * leave the stream moved.
 */
#include "stage/stage.h"

namespace pellor {

namespace {

// Reads up to four bytes; missing ones are left as 0xFF. Returns how many
// were present.
unsigned read_bytes(ByteCursor& cursor, std::uint8_t (&bytes)[4], unsigned wanted) {
    // Only the first `wanted` entries are written, so a caller asking for two must not look at the
    // other two.
    unsigned present = 0;
    for (unsigned i = 0; i < wanted; ++i) {
        const int b = cursor.read_byte();
        if (b < 0) {
            bytes[i] = 0xFF;
        } else {
            bytes[i] = static_cast<std::uint8_t>(b);
            ++present;
        }
    }
    return present;
}

}  // namespace

std::uint32_t ByteCursor::read_u32_be_at_end() {
    std::uint8_t b[4];
    // One missing byte discards the whole word: 12 34 56 and then the end gives 0xFFFFFFFF, not
    // 0x123456FF.
    if (read_bytes(*this, b, 4) < 4) return 0xFFFFFFFFu;
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

std::uint16_t ByteCursor::read_u16_be_at_end() {
    std::uint8_t b[4];
    if (read_bytes(*this, b, 2) < 2) return 0xFFFF;
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

std::uint32_t ByteCursor::read_u32_le_at_end() {
    std::uint8_t b[4];
    // The count is ignored because a partial word is kept: 12 34 and then the end gives
    // 0xFFFF3412.
    read_bytes(*this, b, 4);
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
           (std::uint32_t{b[3]} << 24);
}

std::uint16_t ByteCursor::read_u16_le_at_end() {
    std::uint8_t b[4];
    read_bytes(*this, b, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t read_u32_be(ByteCursor& cursor) { return cursor.read_u32_be(); }
std::uint32_t read_u32_le(ByteCursor& cursor) { return cursor.read_u32_le(); }
std::uint16_t read_u16_be(ByteCursor& cursor) { return cursor.read_u16_be(); }
std::uint16_t read_u16_le(ByteCursor& cursor) { return cursor.read_u16_le(); }
float read_f32_be(ByteCursor& cursor) { return cursor.read_f32_be(); }
float read_f32_le(ByteCursor& cursor) { return cursor.read_f32_le(); }

StageHeader read_stage_header(StageStream& stream) {
    namespace header = layout::header;
    StageHeader result;
    stream.seek(header::ITEM_GROUPS);
    result.item_groups = stream.list_ref();
    stream.seek(header::START_POSITIONS);
    result.start_positions.offset = stream.u32();
    stream.seek(header::FALLOUT_PLANE);
    result.fallout_plane = stream.u32();
    // No count is read: the start positions are taken to run up to the fallout plane, so both
    // offsets must be known by now. The division drops a partial record.
    result.start_positions.count = (result.fallout_plane - result.start_positions.offset) / layout::START_SIZE;
    stream.seek(header::BACKGROUND_MODELS);
    result.background_models = stream.list_ref();
    stream.seek(header::FOG_ANIMATION);
    result.fog_animation = stream.u32();
    stream.seek(header::FOG);
    result.fog = stream.u32();
    return result;
}

CollisionGrid read_collision_grid(StageStream& stream) {
    namespace field = layout::collision_grid;
    // Taken before the first seek, since every field offset is relative to it.
    const std::uint64_t grid = stream.tell();
    const auto at = [&](std::uint32_t offset) -> StageStream& {
        stream.seek(grid + offset);
        return stream;
    };
    CollisionGrid result;
    result.triangles_offset = at(field::TRIANGLES).u32();
    result.cells_offset = at(field::CELLS).u32();
    result.start_x = at(field::START_X).f32();
    result.start_z = at(field::START_Z).f32();
    result.step_x = at(field::STEP_X).f32();
    result.step_z = at(field::STEP_Z).f32();
    result.count_x = at(field::COUNT_X).u32();
    result.count_z = at(field::COUNT_Z).u32();
    return result;
}

// Builds, for example, "<path>: goal list cut at the end of the file after 3 of 5 records".
void StageStream::warn_list_cut(std::string_view what, std::uint64_t read, std::uint64_t count) {
    std::string text(path_);
    text += ": ";
    text += what;
    text += " cut at the end of the file after ";
    text += std::to_string(read);
    text += " of ";
    text += std::to_string(count);
    text += " records";
    diag_->warning(text);
}

}  // namespace pellor
