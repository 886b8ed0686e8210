// Runs the builder in memory on a config (with a base and an OBJ when
// given) and captures what it did, and the helpers its tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellor::test {

struct Built {
    bool ok = false;
    std::vector<std::uint8_t> stage;
    std::string messages;  // every message line, standard output and errors merged
};

// Builds `config` as "stage.xml" on `base` (null for none), with the OBJ
// "stage.obj" of `obj` (null for none).
Built build(const std::string& config, const std::vector<std::uint8_t>* base, const std::string* obj = nullptr);

// The XML config the extraction writes for `stage`, in its own format.
std::string config_of(const std::vector<std::uint8_t>& stage);

// The lines of `text` that start with `prefix`, in order.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix);

}  // namespace pellor::test
