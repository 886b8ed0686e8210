// What the config changed: whether a part of the config's model prints as
// the base's part at the same place (every value the same text), in which
// case the layout keeps the base's bytes.
#pragma once

#include <algorithm>
#include <optional>

#include "builder/model.h"

namespace pellor::build_detail {

inline bool same(const Value& a, const Value& b) { return a.same_text(b); }
template <std::size_t N>
bool same(const MappedValues<N>& a, const MappedValues<N>& b) {
    for (std::size_t i = 0; i < N; ++i) {
        if (!same(a.values[i], b.values[i])) return false;
    }
    return true;
}
bool same(const Vec3& a, const Vec3& b);
bool same(const Record& a, const Record& b);
bool same(const Animation& a, const Animation& b);
bool same(const BackgroundModel& a, const BackgroundModel& b);
bool same(const Fog& a, const Fog& b);
bool same(const ItemGroup& a, const ItemGroup& b);

// `b` is the base's list, which holds at most as many records as `a`.
template <class T>
bool same(const List<T>& a, const List<T>& b) {
    return a.items.size() == b.place.count && a.items.size() == b.items.size() &&
           std::equal(a.items.begin(), a.items.end(), b.items.begin(), [](const T& x, const T& y) { return same(x, y); });
}

// A channel of the config without keyframes whose element is there or not,
// where the base's channel shows the other way (a count not 0, its
// keyframes past the end of the file).
inline bool shows_otherwise(const Channel& config, const Channel& base) {
    return config.items.empty() && base.place.count == 0 && config.shown != (base.place.ref.count != 0);
}

template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

}  // namespace pellor::build_detail
