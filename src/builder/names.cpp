// The names of a vocabulary by first byte and length, so that a name is
// compared with the one or two that start like it and are as long (every
// element and attribute of a config is looked up, most of them "x", "y" and
// "z").
#include "builder/names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pellor::build_detail {

namespace {

// A name is looked for among the names of its first byte and its length:
// one or two names at most. Every known name is shorter than LENGTHS bytes.
constexpr std::size_t NAMES_PER_SLOT = 4;
constexpr std::size_t LENGTHS = 32;

constexpr std::size_t slot_of(unsigned char first, std::size_t length) { return first * LENGTHS + length; }

template <std::size_t N>
constexpr bool fits_name_table(const std::array<std::string_view, N>& names) {
    if (N > 0xFF) return false;
    for (const std::string_view name : names) {
        if (name.empty() || name.size() >= LENGTHS) return false;
        std::size_t same_slot = 0;
        for (const std::string_view other : names) {
            same_slot += slot_of(static_cast<unsigned char>(other[0]), other.size()) ==
                         slot_of(static_cast<unsigned char>(name[0]), name.size());
        }
        if (same_slot > NAMES_PER_SLOT) return false;
    }
    return true;
}

template <class Id, std::size_t N>
class NameTable {
public:
    explicit NameTable(const std::array<std::string_view, N>& names) : names_(names) {
        for (std::size_t id = 0; id < N; ++id) {
            Slot& slot = slots_[slot_of(static_cast<unsigned char>(names[id][0]), names[id].size())];
            slot.ids[slot.count++] = static_cast<std::uint8_t>(id);
        }
    }

    Id find(const char* name, Id invalid) const {
        std::size_t length = 0;
        while (name[length] != '\0') {
            if (++length == LENGTHS) return invalid;
        }
        const Slot& slot = slots_[slot_of(static_cast<unsigned char>(name[0]), length)];
        for (std::uint8_t i = 0; i < slot.count; ++i) {
            // The names are short: a loop of our own, not a call of memcmp.
            const std::string_view known = names_[slot.ids[i]];
            std::size_t at = 1;
            while (at < length && known[at] == name[at]) ++at;
            if (at == length) return static_cast<Id>(slot.ids[i]);
        }
        return invalid;
    }

private:
    struct Slot {
        std::array<std::uint8_t, NAMES_PER_SLOT> ids{};
        std::uint8_t count = 0;
    };

    const std::array<std::string_view, N>& names_;
    std::array<Slot, 256 * LENGTHS> slots_{};
};

// The edits from `a` to `b`, with a swap of two neighbours one edit
// (the optimal string alignment distance).
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const std::size_t width = b.size() + 1;
    std::vector<std::size_t> d((a.size() + 1) * width);
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * width + j]; };
    for (std::size_t i = 0; i <= a.size(); ++i) at(i, 0) = i;
    for (std::size_t j = 0; j <= b.size(); ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
            }
        }
    }
    return at(a.size(), b.size());
}

}  // namespace

std::string did_you_mean(std::string_view name, std::span<const std::string_view> known) {
    std::string_view nearest;
    std::size_t best = NEAREST_NAME_MAX_EDITS + 1;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const std::string_view candidate : known) {
        // The known name in other case ("X" for "x") is the nearest of all.
        if (std::equal(name.begin(), name.end(), candidate.begin(), candidate.end(),
                       [&](char a, char b) { return lower(a) == lower(b); })) {
            return " (did you mean \"" + std::string(candidate) + "\"?)";
        }
    }
    for (const std::string_view candidate : known) {
        // Names further apart in length than the bound cannot be near.
        const std::size_t apart = name.size() > candidate.size() ? name.size() - candidate.size()
                                                                  : candidate.size() - name.size();
        if (apart >= best) continue;
        const std::size_t edits = edit_distance(name, candidate);
        if (edits < best) {
            best = edits;
            nearest = candidate;
        }
    }
    // A name all of whose bytes must change ("w" for "x") is no slip of the
    // hand on the known one.
    if (nearest.empty() || best >= name.size()) return {};
    return " (did you mean \"" + std::string(nearest) + "\"?)";
}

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
