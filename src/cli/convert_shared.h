// What the per-path conversion (convert.cpp) and the packing and building
// (pack_build.cpp) share: reading an input, the outputs' allowance, and the
// -pack and -build paths. For the sources of this folder only.
#pragma once

#include <cstdint>
#include <string>

#include "cli/cli.h"

namespace pellor::cli_detail {

// Legitimate stages give a few bytes of output per byte of stage; a crafted
// one that names one region from every item group would give the square of
// its size.
void allow_for_stage(ArgumentOutputs& outputs, std::uint64_t size);

// How an input that cannot be read is reported.
enum class Unreadable {
    // "File not found" when it is not there (the words the unpacker has
    // always used), else the reason.
    NOT_FOUND_OR_REASON,
    // A plain stage file: the error printer's line for the version check,
    // then the reason.
    VERSION_CHECK,
};

// Reports an input that was not read, as `unreadable` says for one that
// could not be read; true when it was read.
bool input_read(ReadStatus status, const std::string& path, int error_code, Unreadable unreadable,
                Diagnostics& diag);

// Packs the file at `path` (-pack); see pack_build.cpp.
bool pack_path(const std::string& path, const ConvertOptions& options, ArgumentOutputs& outputs,
               Diagnostics& diag);

// Builds a stage from the XML config at `path` (-build); see pack_build.cpp.
bool build_path(const std::string& path, const ConvertOptions& options, ArgumentOutputs& outputs,
                Diagnostics& diag);

}  // namespace pellor::cli_detail
