// XML config extraction against the floor of writing as many bytes to a file.
#include <cstdio>
#include <filesystem>
#include <string>

#include "extract_xml/extract_xml.h"
#include "harness.h"
#include "stage_builder.h"

namespace {

using namespace pellor;

// A stage of many item groups, each with a handful of every kind of object
// and an animation, so the XML is some megabytes.
std::vector<std::uint8_t> large_stage() {
    StageBuilder b(STAGE_FORMAT_NEW_BE);
    constexpr std::uint32_t GROUPS = 400;
    constexpr std::uint32_t PER_LIST = 8;
    const std::uint32_t name = b.add_string("model_name_with_some_length");
    b.align(4);
    const std::uint32_t keys = b.size();
    for (std::uint32_t i = 0; i < 32; ++i) b.record().u32(1).f32(float(i)).f32(float(i) * 1.5f).pad(8);
    const std::uint32_t animation = b.record().list(32, keys).list(32, keys).list(32, keys).list(32, keys).list(32, keys).list(32, keys).offset();
    const std::uint32_t objects = b.size();
    for (std::uint32_t i = 0; i < PER_LIST; ++i) {
        b.record().vec3(1.25f * float(i), -2.5f, 1e4f).angles(16384, 1, 65535).u16(0x0101).vec3(1, 2, 3).pad(20);
    }
    const std::uint32_t names = b.size();
    for (std::uint32_t i = 0; i < PER_LIST; ++i) b.record().u32(name).u32(0);
    const std::uint32_t groups = b.reserve(GROUPS * 1180);
    b.put_list(0x08, GROUPS, groups);
    for (std::uint32_t g = 0; g < GROUPS; ++g) {
        const std::uint32_t at = groups + g * 1180;
        b.put_u32(at + 0x14, animation);
        for (std::uint32_t list = 0x44; list <= 0x7C; list += 8) b.put_list(at + list, PER_LIST, objects);
        b.put_list(at + 0x84, PER_LIST, names);
        b.put_list(at + 0xA8, PER_LIST, objects);
        b.put_list(at + 0xC4, PER_LIST, objects);
    }
    return b.bytes();
}

class DiscardBackend : public OutputBackend {
public:
    bool write(const char* data, std::size_t) override {
        bench::keep(data);
        return true;
    }
    bool flush() override { return true; }
    bool finish() override { return true; }
};

class DiscardOpener : public OutputOpener {
public:
    std::unique_ptr<OutputSink> create(const std::string&, OutputMode, int&) override {
        return std::make_unique<OutputSink>(std::make_unique<DiscardBackend>());
    }
};

PELLOR_BENCH_CASE(xml_extraction_vs_raw_write) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "pellor-bench-xml";
    std::filesystem::create_directories(dir);
    StageFile stage{(dir / "stage.bin").string(), large_stage()};
    Diagnostics diag;
    diag.out = nullptr;
    FileOutputOpener files;

    const double extraction = bench::median_seconds(9, [&] {
        extract_xml_config(stage, STAGE_FORMAT_NEW_BE, false, files, diag);
    });
    const std::string xml_path = stage.path + ".xml";
    const auto xml_size = static_cast<std::size_t>(std::filesystem::file_size(xml_path));

    // The floor: the same number of bytes written to a text file in blocks.
    const std::string block(1 << 16, 'x');
    const std::string raw_path = (dir / "raw.txt").string();
    const double floor = bench::median_seconds(9, [&] {
        std::FILE* file = std::fopen(raw_path.c_str(), "w");
        for (std::size_t left = xml_size; left > 0;) {
            const std::size_t n = left < block.size() ? left : block.size();
            std::fwrite(block.data(), 1, n, file);
            left -= n;
        }
        std::fclose(file);
    });
    // The same extraction into an output that drops the bytes: the cost of
    // reading and formatting alone.
    DiscardOpener discard;
    const double formatting = bench::median_seconds(9, [&] {
        extract_xml_config(stage, STAGE_FORMAT_NEW_BE, false, discard, diag);
    });
    bench::report("xml extraction, output discarded", formatting, double(xml_size) / 1e6, "MB/s");
    bench::report("xml extraction (" + std::to_string(xml_size >> 10) + " KiB of XML)", extraction,
                  double(xml_size) / 1e6, "MB/s");
    bench::report("raw write of as many bytes", floor, double(xml_size) / 1e6, "MB/s");
    bench::report_ratio("xml extraction", extraction, floor);
    std::filesystem::remove_all(dir);
}

}  // namespace
