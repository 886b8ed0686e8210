// The config reader's look-up of element and attribute names.
#include <gtest/gtest.h>

#include <string>

#include "builder/names.h"

namespace {

using namespace pellor;
using build_detail::attribute_id;
using build_detail::element_id;

// Every name of both vocabularies is found as its own id, and nothing near
// it is: a byte more or less, its last byte changed, or the name repeated
// far past the longest name.
TEST(ConfigLookup, NamesAreFoundAndNoNameNearThem) {
    const auto near_names = [](const std::string& name) {
        return std::vector<std::string>{name + "x", name.substr(0, name.size() - 1),
                                        name.substr(0, name.size() - 1) + static_cast<char>(name.back() ^ 1),
                                        name + std::string(300, name.back()), ""};
    };
    for (std::uint32_t id = 0; id < XML_ELEMENT_INVALID; ++id) {
        const std::string name(config_element_name(static_cast<XmlElementId>(id)));
        EXPECT_EQ(element_id(name.c_str()), static_cast<XmlElementId>(id)) << name;
        for (const std::string& other : near_names(name)) {
            const XmlElementId found = element_id(other.c_str());
            EXPECT_TRUE(found == XML_ELEMENT_INVALID || config_element_name(found) == other) << other;
        }
    }
    for (std::uint32_t id = 0; id < XML_ATTRIBUTE_INVALID; ++id) {
        const std::string name(config_attribute_name(static_cast<XmlAttributeId>(id)));
        EXPECT_EQ(attribute_id(name.c_str()), static_cast<XmlAttributeId>(id)) << name;
        for (const std::string& other : near_names(name)) {
            const XmlAttributeId found = attribute_id(other.c_str());
            EXPECT_TRUE(found == XML_ATTRIBUTE_INVALID || config_attribute_name(found) == other) << other;
        }
    }
    EXPECT_EQ(element_id(""), XML_ELEMENT_INVALID);
    // Long names of every first byte, past the slots of the longest names.
    for (int first = 1; first < 256; ++first) {
        const std::string name = static_cast<char>(first) + std::string(300, 'x');
        EXPECT_EQ(attribute_id(name.c_str()), XML_ATTRIBUTE_INVALID) << first;
        EXPECT_EQ(element_id(name.c_str()), XML_ELEMENT_INVALID) << first;
    }
}

}  // namespace
