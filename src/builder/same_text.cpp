// Whether a part of the config prints as the base's part.
#include "builder/same_text.h"

namespace pellor::build_detail {

bool same(const Vec3& a, const Vec3& b) { return same(a[0], b[0]) && same(a[1], b[1]) && same(a[2], b[2]); }
// The sizes are compared first because std::equal takes no end for `b` and would read past a
// shorter one.
bool same(const Record& a, const Record& b) {
    return a.values.size() == b.values.size() && std::equal(a.values.begin(), a.values.end(), b.values.begin(),
                                                            [](const Value& x, const Value& y) { return same(x, y); });
}
bool same(const Animation& a, const Animation& b) {
    for (std::size_t i = 0; i < a.channels.size(); ++i) {
        // Not symmetric: `a` is the config's, `b` the base's. With no keyframes, `shown` false,
        // and a base `place.count` of 0 but `ref.count` of 3, the lists match and only the second
        // test tells them apart.
        if (!same(a.channels[i], b.channels[i]) || shows_otherwise(a.channels[i], b.channels[i])) return false;
    }
    return true;
}
bool same(const BackgroundModel& a, const BackgroundModel& b) {
    // The cast picks the MappedValues template; uncast, this function would call itself without
    // end.
    return same(static_cast<const MappedValues<BACKGROUND_MODEL_FIELDS.size()>&>(a), b) &&
           same(a.loop_time, b.loop_time) && same(a.animation, b.animation);
}
bool same(const Fog& a, const Fog& b) {
    return same(static_cast<const MappedValues<FOG_FIELDS.size()>&>(a), b) && same(a.animation, b.animation);
}
bool same(const ItemGroup& a, const ItemGroup& b) {
    for (std::size_t i = 0; i < a.lists.size(); ++i) {
        // Two records against a base count of 5 differ, even if the two read match.
        if (!same(a.lists[i], b.lists[i])) return false;
    }
    return same(static_cast<const MappedValues<ITEM_GROUP_FIELDS.size()>&>(a), b) && same(a.animation, b.animation) &&
           same(a.grid, b.grid);
}

}  // namespace pellor::build_detail
