// Runs the builder in memory on a config (with a base and an OBJ when given)
// and reads back what a built stage shows: its XML config and each item
// group's collision as the OBJ export writes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellor::test {

struct BuildRun {
    bool ok = false;
    std::vector<std::uint8_t> stage;
    std::string messages;  // standard output and error lines, in order
};

// Builds `config` (named "stage.xml" in messages) on `base` with `obj`
// ("stage.obj") beside it; either may be null.
BuildRun build_config(const std::string& config, const std::vector<std::uint8_t>* base,
                      const std::string* obj = nullptr);

// The XML config the extraction writes for the stage (format 1 or 2).
std::string config_of(const std::vector<std::uint8_t>& stage);

// The OBJ the collision export writes for the whole stage.
std::string obj_of_stage(const std::vector<std::uint8_t>& stage);

// Each item group's collision, in item-group order: the OBJ text the export
// writes for that group alone (empty for a group without triangles), so that
// groups compare whatever the groups before them hold.
std::vector<std::string> group_collisions(const std::vector<std::uint8_t>& stage);

// The lines of `text` that start with `prefix`, in order.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix);

}  // namespace pellor::test
