// XML config extraction against the floor of writing as many bytes to a file.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "extract_xml/extract_xml.h"
#include "discard_output.h"
#include "harness.h"
#include "stage_builder.h"
#include "support/tool_runner.h"

namespace {

using namespace pellor;

// 200 item groups, each with 300 objects of every kind (3300 in all) and an
// animation of 6 channels of 500 keyframes: over 100 MB of XML from a stage
// file of a few hundred KiB, since every group names the same records.
constexpr std::uint32_t GROUPS = 200;
constexpr std::uint32_t PER_LIST = 300;
constexpr std::uint32_t KEYS = 500;

std::vector<std::uint8_t> large_stage() {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    const std::uint32_t name = b.add_string("model_name_with_some_length");
    b.align(4);
    const std::uint32_t keys = b.size();
    for (std::uint32_t i = 0; i < KEYS; ++i) b.record().u32(1).f32(float(i)).f32(float(i) * 1.5f).pad(8);
    const std::uint32_t animation =
        b.record().list(KEYS, keys).list(KEYS, keys).list(KEYS, keys).list(KEYS, keys).list(KEYS, keys).list(KEYS, keys).offset();
    // 52-byte records, longer than any object record, so that every list
    // reads distinct values.
    const std::uint32_t objects = b.size();
    for (std::uint32_t i = 0; i < PER_LIST; ++i) {
        const float f = float(i);
        b.record().vec3(1.25f * f, -2.5f - f, 1e4f + f).angles(static_cast<std::uint16_t>(i * 97), 1, 65535).u16(0x0101).vec3(1, 2, 3).pad(20);
    }
    const std::uint32_t names = b.size();
    for (std::uint32_t i = 0; i < PER_LIST; ++i) b.record().u32(name).u32(0);
    namespace field = layout::item_group;
    const std::uint32_t groups = b.reserve(GROUPS * layout::ITEM_GROUP_SIZE);
    b.put_list(layout::header::ITEM_GROUPS, GROUPS, groups);
    for (std::uint32_t g = 0; g < GROUPS; ++g) {
        const std::uint32_t at = groups + g * layout::ITEM_GROUP_SIZE;
        b.put_u32(at + field::ANIMATION, animation);
        // Goals to fallout volumes: eight lists one after the other.
        for (std::uint32_t list = field::GOALS; list <= field::FALLOUT_VOLUMES; list += layout::LIST_SIZE) {
            b.put_list(at + list, PER_LIST, objects);
        }
        b.put_list(at + field::REFLECTIVE_MODELS, PER_LIST, names);
        b.put_list(at + field::SWITCHES, PER_LIST, objects);
        b.put_list(at + field::WORMHOLES, PER_LIST, objects);
    }
    return b.bytes();
}

PELLOR_BENCH_CASE(xml_extraction_vs_raw_write) {
    const test::TempDir dir;
    StageFile stage{test::path_text(dir / "stage.bin"), large_stage()};
    Diagnostics diag;
    diag.out = nullptr;
    FileOutputOpener files;
    bench::DiscardOpener discard;
    const std::string xml_path = stage.path + ".xml";
    extract_xml_config(stage, STAGE_FORMAT_NEW_BE, nullptr, files, diag);
    if (diag.failed) {
        std::printf("ERROR: the extraction failed\n");
        return;
    }
    const auto xml_size = static_cast<std::size_t>(std::filesystem::file_size(xml_path));

    // The floor: the same number of bytes written from memory to a text
    // file, in blocks.
    const std::string block(1 << 16, 'x');
    const std::string raw_path = test::path_text(dir / "raw.txt");
    const auto raw_write = [&] {
        std::FILE* file = std::fopen(raw_path.c_str(), "w");
        for (std::size_t left = xml_size; left > 0;) {
            const std::size_t n = left < block.size() ? left : block.size();
            std::fwrite(block.data(), 1, n, file);
            left -= n;
        }
        std::fclose(file);
    };
    // The extraction, its floor, and the extraction into an output that
    // drops the bytes (the cost of reading and formatting alone) are timed in
    // turn, round after round, so that a busy machine weighs on them alike.
    std::vector<double> extraction_times;
    std::vector<double> floor_times;
    std::vector<double> formatting_times;
    for (int round = 0; round < 5; ++round) {
        extraction_times.push_back(bench::median_seconds(1, [&] {
            extract_xml_config(stage, STAGE_FORMAT_NEW_BE, nullptr, files, diag);
        }));
        floor_times.push_back(bench::median_seconds(1, raw_write));
        formatting_times.push_back(bench::median_seconds(1, [&] {
            extract_xml_config(stage, STAGE_FORMAT_NEW_BE, nullptr, discard, diag);
        }));
    }
    const double extraction = bench::median(extraction_times);
    const double floor = bench::median(floor_times);
    const double formatting = bench::median(formatting_times);
    const double mb = double(xml_size) / 1e6;
    std::printf("stage file %.1f KB, XML %.1f MB\n", double(stage.bytes.size()) / 1e3, mb);
    bench::report("xml extraction to a file (median of 5)", extraction, mb, "MB/s");
    bench::report("raw write of as many bytes (median of 5)", floor, mb, "MB/s");
    bench::report("xml extraction, output discarded", formatting, mb, "MB/s");
    bench::report_ratio("xml extraction / raw write time", extraction, floor);
}

}  // namespace
