// Writes the seed corpora of the fuzz targets from the example stages:
//   fuzz/corpus/lz/     the examples compressed
//   fuzz/corpus/stage/  the examples unpacked, behind each mode byte that
//                       the stage target understands (format, collision,
//                       legacy, preview)
//   fuzz/corpus/tool/   the examples plain and compressed, and two small
//                       crafted stages, behind the tool target's mode bytes
//   fuzz/corpus/config/ the XML config of the new-format example, alone and
//                       with its stage as the base, a config written by
//                       hand, and one with line breaks of every kind
//   fuzz/corpus/obj/    the new-format example behind OBJ files of its
//                       collision as the export and editors write them
//   fuzz/corpus/base/   the new-format example unpacked, whole and cut
//                       short at lengths from inside the header to just
//                       before its end
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "example_stages.h"
#include "extract_xml/extract_xml.h"
#include "hostile_stages.h"
#include "lz/lz.h"
#include "stage/stage.h"

namespace {

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.string().c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Every `from` in `text` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The OBJ target's seeds: the mode byte, the OBJ's length, the OBJ, the
// stage.
void write_obj_seeds(const std::filesystem::path& folder, const std::vector<std::uint8_t>& stage) {
    pellor::MemoryOutputOpener outputs;
    pellor::Diagnostics silent;
    silent.out = nullptr;
    silent.err = nullptr;
    pellor::ConvertOptions options;
    options.export_collision = true;
    pellor::convert_stage({"sample.bin", stage}, options, outputs, silent);
    const std::string exported = outputs.files["sample.bin.obj"];
    // The export's faces each follow their three vertices.
    std::string relative;
    for (std::size_t at = 0; at < exported.size();) {
        const std::size_t end = exported.find('\n', at) + 1;
        const std::string_view line(exported.data() + at, end - at);
        relative += line.starts_with("f ") ? std::string_view("f -3 -2 -1\n") : line;
        at = end;
    }
    const std::string blender = "# Blender 3.4.1\n# www.blender.org\nmtllib sample.mtl\n" +
                                replaced(replaced(exported, " 0.000000", " -0.000001"), "vn ", "s 0\nvn ");
    std::string groups = blender;
    for (const char* group : {"Item_Group_0", "Item_Group_1", "Item_Group_2"}) {
        groups = replaced(groups, std::string("o ") + group + "\n", std::string("g ") + group + "_" + group + "\n");
    }
    const std::string legacy = "# Blender v3.4.1 OBJ File: ''\n# www.blender.org\n" +
                               replaced(replaced(exported, "o Item_Group_1\n", "o Item_Group_1_Plane.004\n"), "vn ",
                                        "usemtl None\ns off\nvn ");
    const std::string assimp = replaced(replaced(exported, "o Item_Group_", "g Item_Group_"), "vn ",
                                        "usemtl DefaultMaterial\nvn ");
    const std::string ngon = exported + "o Item_Group_2.001\nv -4 3 -4\nv -5 3 0\nv -4 3 4\nv 4 3 4\nv 5 3 0\n"
                                        "f -5 -4 -3 -2 -1\n";
    const std::pair<const char*, std::string> objs[] = {
        {"exported", exported}, {"blender_objects", blender}, {"blender_groups", groups},
        {"blender_legacy", legacy}, {"assimp_groups", assimp}, {"ngon", ngon},
        {"negative_indices", relative}, {"crlf", replaced(exported, "\n", "\r\n")},
        {"no_item_group", "o Cube\nv 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n"}};
    for (const auto& [name, obj] : objs) {
        for (const int mode : {0x00, 0x01}) {
            std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(mode)};
            for (int shift = 0; shift < 32; shift += 8) seed.push_back(static_cast<std::uint8_t>(obj.size() >> shift));
            seed.insert(seed.end(), obj.begin(), obj.end());
            seed.insert(seed.end(), stage.begin(), stage.end());
            write(folder / (std::string(name) + (mode != 0 ? "-01" : "-00")), seed);
        }
    }
}

}  // namespace

int main() {
    const std::filesystem::path corpus = PELLOR_FUZZ_CORPUS_DIR;
    for (const auto& example : pellor::examples::EXAMPLES) {
        const std::vector<std::uint8_t> stage = example.layout();
        const std::string name = std::filesystem::path(example.file_name).stem().string();
        write(corpus / "lz" / (name + ".lz"), pellor::compress_lz(stage));
        // Mode bytes: 0-2 force a format, 3 detects it; 4 adds the collision
        // export, 8 the legacy mode, 16 the preview.
        for (const int mode : {0x00, 0x01, 0x02, 0x03, 0x07, 0x0B, 0x17}) {
            std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(mode)};
            seed.insert(seed.end(), stage.begin(), stage.end());
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, "-%02x", mode);
            write(corpus / "stage" / (name + suffix), seed);
        }
        // Mode bytes of the tool target: 1 collision export, 2 legacy mode,
        // 4 a compressed file.
        for (const int mode : {0x00, 0x01, 0x02, 0x04, 0x05}) {
            const std::vector<std::uint8_t> file = (mode & 4) != 0 ? pellor::compress_lz(stage) : stage;
            std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(mode)};
            seed.insert(seed.end(), file.begin(), file.end());
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, "-%02x", mode);
            write(corpus / "tool" / (name + suffix), seed);
        }
    }
    const std::vector<std::uint8_t> lists = pellor::hostile::shared_object_lists(6 << 10);
    const std::vector<std::uint8_t> cells = pellor::hostile::shared_cell_tables(6 << 10);
    for (const auto& [name, stage] : {std::pair{"shared_object_lists-01", lists}, std::pair{"shared_cell_tables-01", cells}}) {
        std::vector<std::uint8_t> seed{0x01};
        seed.insert(seed.end(), stage.begin(), stage.end());
        write(corpus / "tool" / name, seed);
    }
    // The config target: mode 0 the config alone; mode 1 its length, the
    // config and the base.
    const std::vector<std::uint8_t> sample = pellor::examples::sample_stage();
    pellor::MemoryOutputOpener outputs;
    pellor::Diagnostics silent;
    const pellor::StageFile file{"sample.bin", sample};
    pellor::extract_xml_config(file, pellor::detect_stage_format(sample), nullptr, outputs, silent);
    const std::string& xml = outputs.files["sample.bin.xml"];
    std::vector<std::uint8_t> alone{0x00};
    alone.insert(alone.end(), xml.begin(), xml.end());
    write(corpus / "config" / "sample_stage-00", alone);
    std::vector<std::uint8_t> on_base{0x01};
    for (int shift = 0; shift < 32; shift += 8) on_base.push_back(static_cast<std::uint8_t>(xml.size() >> shift));
    on_base.insert(on_base.end(), xml.begin(), xml.end());
    on_base.insert(on_base.end(), sample.begin(), sample.end());
    write(corpus / "config" / "sample_stage-01", on_base);
    const std::string by_hand =
        "<?xml version='1.0'?>\n<!-- by hand -->\n<pellorStage version='1.0.0'><itemGroup>"
        "<wormhole><name>0</name><destinationName>5</destinationName></wormhole>"
        "<levelModel><![CDATA[a]]>&#x41;</levelModel><reflectiveModel/></itemGroup>"
        "<start><position x='1e-50' y='-0' z='nan'/></start><fog><type/></fog></pellorStage>";
    std::vector<std::uint8_t> hand{0x00};
    hand.insert(hand.end(), by_hand.begin(), by_hand.end());
    write(corpus / "config" / "by_hand-00", hand);
    // Line breaks of every kind, for the lines of the reader's messages.
    const std::string line_breaks =
        "<?xml version=\"1.0\"?>\r\n<pellorStage version=\"1.0.0\">\r<itemGroup>\n\r<goal>\r\n<position x=\"1\"\r\r\n"
        "y=\"2\"/>\n<type>blue</type></goal>\r\n\r\n</itemGroup>\r</pellorStage>\r\n";
    std::vector<std::uint8_t> breaks{0x00};
    breaks.insert(breaks.end(), line_breaks.begin(), line_breaks.end());
    write(corpus / "config" / "line_breaks-00", breaks);
    write_obj_seeds(corpus / "obj", sample);
    // The base target: the input is the base.
    for (const std::size_t length : {std::size_t{16}, std::size_t{200}, std::size_t{1200}, std::size_t{3000},
                                     std::size_t{5000}, sample.size() - 4, sample.size()}) {
        const std::vector<std::uint8_t> base(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(length));
        write(corpus / "base" / ("sample_stage-" + std::to_string(length)), base);
    }
    return 0;
}
