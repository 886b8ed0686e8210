/*
 * Builds two benchmark inputs in memory: a byte corpus that mixes repetitive records, text and
 * noise, and a stage whose item groups all point at the same lists. One generator with a fixed
 * seed is passed through the corpus helpers, so adding or removing a single draw changes
 * everything after it. The stage is laid out with the shared data first, because the group headers
 * written last need its offsets.
 */
#include "inputs.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "stage/layout.h"
#include "stage_builder.h"

namespace pellor::bench {

namespace {

// Stage-like records: 32 bytes of floats and small words, drawn from a few
// templates with one field changed here and there, so that whole records and
// parts of them repeat at various distances.
void append_records(std::vector<std::uint8_t>& out, std::size_t bytes, std::mt19937& random) {
    std::uint8_t templates[8][32];
    for (auto& t : templates) {
        for (std::size_t i = 0; i < 32; i += 4) {
            // Gives -125 to 124.875 in steps of 1/8, which a float holds exactly: a draw of 1000
            // becomes 0.
            const float value = static_cast<float>(random() % 2000) / 8.0f - 125.0f;
            std::memcpy(t + i, &value, 4);
        }
    }
    const std::size_t end = out.size() + bytes;
    while (out.size() < end) {
        std::uint8_t record[32];
        std::memcpy(record, templates[random() % 8], 32);
        // About one record in three gets two random bytes at the start of one of its eight 4-byte
        // fields. The change is made to the copy, so the templates stay as drawn.
        if (random() % 3 == 0) {
            const auto field = static_cast<std::uint16_t>(random());
            std::memcpy(record + 4 * (random() % 8), &field, 2);
        }
        out.insert(out.end(), record, record + 32);
    }
    // The last record can overshoot by up to 31 bytes. Cutting it back makes the stretch exactly
    // as long as asked, so the corpus ends at its requested size.
    out.resize(end);
}

// XML-like lines with varying numbers.
void append_text(std::vector<std::uint8_t>& out, std::size_t bytes, std::mt19937& random) {
    static const char* const NAMES[] = {"position", "rotation", "scale", "keyframe", "conveyorSpeed"};
    const std::size_t end = out.size() + bytes;
    std::string line;
    while (out.size() < end) {
        line = "        <";
        line += NAMES[random() % 5];
        for (const char* axis : {" x=\"", " y=\"", " z=\""}) {
            line += axis;
            line += std::to_string(static_cast<int>(random() % 4000) - 2000);
            line += '.';
            // The fraction has no leading zeros, so its length varies: a draw of 42 is written as
            // .42.
            line += std::to_string(random() % 1000000);
            line += '"';
        }
        line += "  />\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    out.resize(end);
}

void append_random(std::vector<std::uint8_t>& out, std::size_t bytes, std::mt19937& random) {
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(random()));
}

constexpr std::uint32_t PER_LIST = 300;
constexpr std::uint32_t KEYS = 500;

}  // namespace

std::vector<std::uint8_t> mixed_corpus(std::size_t size) {
    std::mt19937 random(2024);
    std::vector<std::uint8_t> out;
    out.reserve(size);
    while (out.size() < size) {
        // A stretch is 16 to 256 KiB long, and the last one is cut to the space that remains.
        const std::size_t stretch = std::min<std::size_t>((16 + random() % 241) << 10, size - out.size());
        const auto kind = static_cast<unsigned>(random() % 100);
        // Out of 100 stretches, about 45 are records, 40 text and 15 noise; the shares in bytes
        // vary with the stretch lengths.
        if (kind < 45) {
            append_records(out, stretch, random);
        } else if (kind < 85) {
            append_text(out, stretch, random);
        } else {
            append_random(out, stretch, random);
        }
    }
    return out;
}

std::vector<std::uint8_t> item_group_stage(std::uint32_t groups) {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::uint32_t name = b.add_string("model_name_with_some_length");
    b.align(4);
    const std::uint32_t keys = b.size();
    for (std::uint32_t i = 0; i < KEYS; ++i) b.record().u32(1).f32(float(i)).f32(float(i) * 1.5f).pad(8);
    // All six lists name the same 500 keys, so an animation counts 3000 keys while the file stores
    // them once.
    const std::uint32_t animation =
        b.record().list(KEYS, keys).list(KEYS, keys).list(KEYS, keys).list(KEYS, keys).list(KEYS, keys).list(KEYS, keys).offset();
    // 52-byte records, longer than any object record, so that every list
    // reads distinct values.
    const std::uint32_t objects = b.size();
    for (std::uint32_t i = 0; i < PER_LIST; ++i) {
        const float f = float(i);
        // The largest angle is 299 * 97 = 29003, which fits 16 bits, so no two records share one.
        b.record().vec3(1.25f * f, -2.5f - f, 1e4f + f).angles(static_cast<std::uint16_t>(i * 97), 1, 65535).u16(0x0101).vec3(1, 2, 3).pad(20);
    }
    const std::uint32_t names = b.size();
    for (std::uint32_t i = 0; i < PER_LIST; ++i) b.record().u32(name).u32(0);
    namespace field = layout::item_group;
    // The headers are reserved as one block, since the stage header gives only a count and the
    // first offset. Each further group adds just its header to the file.
    const std::uint32_t first = b.reserve(groups * layout::ITEM_GROUP_SIZE);
    b.put_list(layout::header::ITEM_GROUPS, groups, first);
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint32_t at = first + g * layout::ITEM_GROUP_SIZE;
        b.put_u32(at + field::ANIMATION, animation);
        // Goals to fallout volumes: eight lists one after the other.
        for (std::uint32_t list = field::GOALS; list <= field::FALLOUT_VOLUMES; list += layout::LIST_SIZE) {
            b.put_list(at + list, PER_LIST, objects);
        }
        // These entries begin with the offset of a string, so the list takes the name records
        // instead of the objects.
        b.put_list(at + field::REFLECTIVE_MODELS, PER_LIST, names);
        b.put_list(at + field::SWITCHES, PER_LIST, objects);
        b.put_list(at + field::WORMHOLES, PER_LIST, objects);
    }
    return b.bytes();
}

}  // namespace pellor::bench
