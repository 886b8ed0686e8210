// Fuzz target: the config reader and the builder. The first byte chooses:
//   bit 0  the input holds a base too: bytes 1 to 4 give the config's
//          length (little-endian), the config follows, then the base
// Whatever builds is then checked the way the builder promises: the stage's
// own config, extracted, built on the stage gives the stage back byte for
// byte. And every config, built or not, well-formed or not: each element
// the reader meets has the line expat counts for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "builder/builder.h"
#include "extract_xml/extract_xml.h"
#include "support/xml_lines.h"

namespace {

void check_lines(std::span<const std::uint8_t> config) {
    std::vector<std::uint32_t> read;
    pellor::test::reader_lines(config, read);
    std::vector<std::uint32_t> judged;
    pellor::test::expat_lines(config, judged);
    // The reader stops at a document type declaration, expat does not.
    if (read.size() > judged.size()) std::abort();
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i] != judged[i]) std::abort();
    }
}

// The stage's config, as the extraction writes it.
std::string extracted_config(const std::vector<std::uint8_t>& stage) {
    pellor::MemoryOutputOpener outputs;
    pellor::Diagnostics silent;
    silent.out = nullptr;
    silent.err = nullptr;
    const pellor::StageFile file{"fuzz.bin", stage};
    pellor::extract_xml_config(file, pellor::detect_stage_format(stage), nullptr, outputs, silent);
    return outputs.files["fuzz.bin.xml"];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    std::span<const std::uint8_t> config(data + 1, size - 1);
    std::vector<std::uint8_t> base;
    if ((mode & 1) != 0) {
        if (config.size() < 4) return 0;
        const std::size_t length = std::size_t{config[0]} | std::size_t{config[1]} << 8 |
                                   std::size_t{config[2]} << 16 | std::size_t{config[3]} << 24;
        config = config.subspan(4);
        if (length > config.size()) return 0;
        base.assign(config.begin() + static_cast<std::ptrdiff_t>(length), config.end());
        config = config.first(length);
    }
    check_lines(config);
    pellor::Diagnostics silent;
    silent.out = nullptr;
    silent.err = nullptr;
    // Small stages only: a config of a few bytes may ask for millions of
    // records, which is no fault.
    pellor::BuildInputs inputs{config, "fuzz.xml", (mode & 1) != 0 ? &base : nullptr, 1 << 24};
    std::vector<std::uint8_t> stage;
    if (!pellor::build_stage(inputs, stage, silent)) return 0;

    const std::string again = extracted_config(stage);
    const std::span<const std::uint8_t> again_bytes(reinterpret_cast<const std::uint8_t*>(again.data()), again.size());
    std::vector<std::uint8_t> rebuilt;
    const pellor::BuildInputs on_itself{again_bytes, "again.xml", &stage, 1 << 25};
    if (!pellor::build_stage(on_itself, rebuilt, silent) || rebuilt != stage) std::abort();
    return 0;
}
