// The builder: an XML config becomes a stage file again. On a base (the
// stage the config was extracted from) the result is the base wherever the
// config does not change it, and the base byte for byte when the config is
// the one extracted from it; without a base it is a big-endian stage whose
// every byte the config does not describe is 0.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "stage/stage.h"

namespace pellor {

struct BuildReport;

struct BuildInputs {
    std::span<const std::uint8_t> config;
    // The config's name in messages: "ERROR: <config_path>:<line>: ...".
    std::string_view config_path;
    // A new-format stage file (format 1 or 2) to build on; null for none.
    const std::vector<std::uint8_t>* base = nullptr;
    // The largest stage that may be laid out: what 32-bit offsets reach, or
    // less (the tool gives the bound of the argument's outputs beyond the
    // base's size); tests lower it.
    StageBound max_stage_size = StageBound();
    // The text of the OBJ beside the base ("stage.lz.raw.obj"), whose objects
    // and groups Item_Group_N give the item groups their collision
    // triangles; null for none. Its name in messages:
    // "ERROR: <obj_path>:<line>: ...".
    const std::vector<std::uint8_t>* obj = nullptr;
    std::string_view obj_path = {};
    // Filled with what the build changed, when not null.
    BuildReport* report = nullptr;
    // The base's name in messages: "WARNING: <base_path>: ...".
    std::string_view base_path = {};
    // Told, as each pass over the config goes on, the offset before which
    // that pass will not read the config again (the tool lets go of the
    // pages of a mapped config behind it); may be empty.
    std::function<void(std::size_t)> config_read_up_to = {};
};

// What a build changed against its base, part by part, for the lines after
// "Finished Building": the item groups (in the config's order) that differ
// from the base's of their index, then the rest of the stage. Without a
// base, what was built, part by part. Names of kinds are the config's
// element names ("banana").
struct BuildPartReport {
    struct Count {
        std::string_view kind;
        std::int64_t count;  // on a base: the change of the list's length; else its length
    };
    bool item_group = false;
    std::size_t index = 0;  // of the item group
    std::vector<Count> counts;
    // On a base: the kinds with a record the config changed.
    std::vector<std::string_view> changed;
    // The item group's triangles were made anew from the OBJ, or were
    // counted (without a base).
    bool collision_made = false;
    std::uint64_t base_triangles = 0;
    std::uint64_t triangles = 0;
};

struct BuildReport {
    bool on_base = false;
    // On a base, the parts that changed (none: identical to the base).
    std::vector<BuildPartReport> parts;
};

// Lays out the stage the config describes into `stage`. False when the
// config cannot be built: it is not well-formed XML, has no "pellorStage"
// root, has a document type declaration, a value that is not of its type, an
// unknown code text, or a stage larger than 32-bit offsets reach; each
// reason is an "ERROR: <config>:<line>: <what>" line through `diag` (every
// value not of its type, up to 20 and then their number, and what ended the
// reading). Elements, attributes and text the builder does not know, and a
// second copy of an element that comes once, are left out, each with a
// "WARNING: <config>:<line>: ..." line; without a base, one warning says
// what the config cannot give. With an OBJ, each item group whose
// OBJ triangles are those the base exports (within an editor's noise) keeps
// the base's triangle records and cell table; every other item group the OBJ
// names gets records and cells made from the OBJ (none when its object or
// group has no faces). Without one, and for an item group the OBJ does not
// name (one warning lists those that have collision in the base), an item
// group keeps the base's triangles, its cell table made anew when the config
// changed its grid. An OBJ that cannot be read (see read_collision_obj), an
// item group to be laid out anew from a coordinate that is not finite, or
// collision past the size bound fails the build too; so does a config whose
// item groups, lists and keyframes alone need a larger stage, counted before
// it is read. On any base the built stage extracts to the config, and what
// the config leaves alone reads as in the base: a part whose bytes in the
// base run past its end, or lie in its header, is laid out anew when the
// stage grows or its header changes (or when the config changes it), with
// one "WARNING: <base>: <part> runs past the end of the base (<size> bytes);
// laid out anew" for the first such part, and one "WARNING: <base>: <part>
// lies in the header; laid out anew". Time and memory are linear in the sizes
// of the config, the base and the OBJ.
bool build_stage(const BuildInputs& inputs, std::vector<std::uint8_t>& stage, Diagnostics& diag);

// The names around a config: the stage built from it (a final ".xml"
// removed, then a final ".raw", then ".lz" appended unless the name then
// ends in lz: "stage.lz.raw.xml" gives "stage.lz", "mine.xml" "mine.lz"); its
// base (the ".xml" removed: "stage.lz.raw"; empty for a name without it);
// and the OBJ beside the base ("stage.lz.raw.obj").
std::string built_stage_name(std::string_view config_name);
std::string base_stage_name(std::string_view config_name);
std::string base_obj_name(std::string_view config_name);

}  // namespace pellor
