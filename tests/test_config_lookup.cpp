// The config reader's look-up of element and attribute names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/names.h"

namespace {

using namespace pellor;
using build_detail::attribute_id;
using build_detail::element_id;

// Every name of a vocabulary (`count` ids, named by `name_of`, looked up by
// `find`) is found as its own id, and nothing near it is but the name it
// then is: a byte more or less, its last byte changed, or the name grown
// far past the longest name.
template <class Id, class NameOf, class Find>
void expect_names_found(std::uint32_t count, NameOf name_of, Find find) {
    for (std::uint32_t id = 0; id < count; ++id) {
        const std::string name(name_of(static_cast<Id>(id)));
        EXPECT_EQ(find(name.c_str()), static_cast<Id>(id)) << name;
        const std::vector<std::string> near{name + "x", name.substr(0, name.size() - 1),
                                            name.substr(0, name.size() - 1) + static_cast<char>(name.back() ^ 1),
                                            name + std::string(300, name.back())};
        for (const std::string& other : near) {
            const Id found = find(other.c_str());
            EXPECT_TRUE(found == static_cast<Id>(count) || name_of(found) == other) << other;
        }
    }
    // Long names of every first byte, past the slots of the longest names.
    for (int first = 1; first < 256; ++first) {
        const std::string name = static_cast<char>(first) + std::string(300, 'x');
        EXPECT_EQ(find(name.c_str()), static_cast<Id>(count)) << first;
    }
    EXPECT_EQ(find(""), static_cast<Id>(count));
}

TEST(ConfigLookup, NamesAreFoundAndNoNameNearThem) {
    expect_names_found<XmlElementId>(XML_ELEMENT_INVALID, config_element_name, element_id);
    expect_names_found<XmlAttributeId>(XML_ATTRIBUTE_INVALID, config_attribute_name, attribute_id);
}

}  // namespace
