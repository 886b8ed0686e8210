// The names of a vocabulary by first byte, so that a name is compared with
// the few that start like it, byte by byte up to its terminating zero (every
// element and attribute of a config is looked up, most of them "x", "y" and
// "z").
#include "builder/names.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace pellor::build_detail {

namespace {

constexpr std::size_t NAMES_PER_FIRST_BYTE = 12;

template <std::size_t N>
constexpr bool fits_name_table(const std::array<std::string_view, N>& names) {
    if (N > 0xFF) return false;
    for (const std::string_view name : names) {
        std::size_t same_first = 0;
        for (const std::string_view other : names) same_first += !other.empty() && !name.empty() && other[0] == name[0];
        if (name.empty() || same_first > NAMES_PER_FIRST_BYTE) return false;
    }
    return true;
}

template <class Id, std::size_t N>
class NameTable {
public:
    explicit NameTable(const std::array<std::string_view, N>& names) : names_(names) {
        for (std::size_t id = 0; id < N; ++id) {
            Slot& slot = slots_[static_cast<unsigned char>(names[id][0])];
            slot.ids[slot.count++] = static_cast<std::uint8_t>(id);
        }
    }

    Id find(const char* name, Id invalid) const {
        const Slot& slot = slots_[static_cast<unsigned char>(name[0])];
        for (std::uint8_t i = 0; i < slot.count; ++i) {
            if (is(name, names_[slot.ids[i]])) return static_cast<Id>(slot.ids[i]);
        }
        return invalid;
    }

private:
    struct Slot {
        std::array<std::uint8_t, NAMES_PER_FIRST_BYTE> ids{};
        std::uint8_t count = 0;
    };

    // Whether the zero-terminated `name` is `known` (which holds no zero).
    static bool is(const char* name, std::string_view known) {
        for (const char c : known) {
            if (*name++ != c) return false;
        }
        return *name == '\0';
    }

    const std::array<std::string_view, N>& names_;
    std::array<Slot, 256> slots_{};
};

}  // namespace

XmlElementId element_id(const char* name) {
    static_assert(fits_name_table(CONFIG_ELEMENT_NAMES));
    static const NameTable<XmlElementId, CONFIG_ELEMENT_NAMES.size()> table(CONFIG_ELEMENT_NAMES);
    return table.find(name, XML_ELEMENT_INVALID);
}

XmlAttributeId attribute_id(const char* name) {
    static_assert(fits_name_table(CONFIG_ATTRIBUTE_NAMES));
    static const NameTable<XmlAttributeId, CONFIG_ATTRIBUTE_NAMES.size()> table(CONFIG_ATTRIBUTE_NAMES);
    return table.find(name, XML_ATTRIBUTE_INVALID);
}

}  // namespace pellor::build_detail
