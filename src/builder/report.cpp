// The warning of a build without a base, and the facts of the build report.
#include "builder/report.h"

#include <algorithm>
#include <string>
#include <vector>

#include "builder/same_text.h"

namespace pellor::build_detail {

namespace {

// "sphere list" -> "spheres", "switch list" -> "switches".
std::string plural_kind(std::string_view list_name) {
    std::string kind(list_name.substr(0, list_name.rfind(" list")));
    kind += kind.ends_with("ch") || kind.ends_with('s') ? "es" : "s";
    return kind;
}

// Whether a record of `size` bytes holds words no element of the config
// describes, the fields covering `covered` of its 4-byte words (padding
// inside a word is no word of its own).
bool words_left(std::uint32_t size, std::uint32_t covered) { return covered * 4 < size; }

std::uint32_t words_of(std::uint32_t at, std::uint32_t size, std::vector<bool>& words) {
    std::uint32_t added = 0;
    for (std::uint32_t w = at / 4; size != 0 && w <= (at + size - 1) / 4; ++w) {
        if (w < words.size() && !words[w]) {
            words[w] = true;
            ++added;
        }
    }
    return added;
}

// A level model's record locates a header whose other words the config
// does not hold either.
bool has_undescribed_words(const ObjectList& kind) {
    std::vector<bool> words((kind.record_size + 3) / 4);
    std::uint32_t covered = 0;
    std::uint32_t pos = 0;
    for (const Step& step : kind.steps) {
        if (step.field == Field::LEVEL_MODEL_NAME) return true;
        if (step.field != Field::SKIP) covered += words_of(pos, step_size(step), words);
        pos += step_size(step);
    }
    return words_left(kind.record_size, covered);
}

bool background_model_words_left() {
    std::vector<bool> words((layout::BACKGROUND_MODEL_SIZE + 3) / 4);
    std::uint32_t covered = words_of(layout::background_model::ANIMATION, 4, words);
    for (const MappedField& field : BACKGROUND_MODEL_FIELDS) {
        const std::uint32_t size = field.kind == MappedKind::ANGLE ? 2 : 4;
        covered += words_of(field.offset, size, words);
    }
    return words_left(layout::BACKGROUND_MODEL_SIZE, covered);
}

bool has_grid(const ItemGroup& group) {
    const auto count = [&](std::uint32_t offset) {
        return group.grid.values[mapped_index(COLLISION_GRID_FIELDS, offset)].bits;
    };
    return count(layout::collision_grid::COUNT_X) != 0 && count(layout::collision_grid::COUNT_Z) != 0;
}

// On a base: the change of the list's length and whether a record of it
// changed; the list of a part the base does not have counts from empty. A
// record added anywhere, or removed from the end, changes no other: the
// records the two lists share at their starts and at their ends are
// matched. (The base's records are read only as far as the config's list
// goes, so a record removed before the end shows the records after it as
// changed.)
void compare_list(std::string_view kind, const List<Record>& list, const List<Record>* base, BuildPartReport& part) {
    // The base's records are read only as far as the config's list goes:
    // its length is its count.
    const std::size_t base_count = base != nullptr ? base->place.count : 0;
    const std::size_t count = list.items.size();
    if (count != base_count) {
        part.counts.push_back({kind, static_cast<std::int64_t>(count) - static_cast<std::int64_t>(base_count)});
    }
    if (base == nullptr) return;
    const std::size_t read = base->items.size();
    const std::size_t shared = std::min(count, read);
    std::size_t head = 0;
    while (head < shared && same(list.items[head], base->items[head])) ++head;
    std::size_t tail = 0;
    while (tail < shared - head && same(list.items[count - 1 - tail], base->items[read - 1 - tail])) ++tail;
    if (head + tail < shared) part.changed.push_back(kind);
}

}  // namespace

void warn_without_base(const StageModel& config, bool have_obj, std::string_view config_path, Diagnostics& diag) {
    std::vector<std::string> lacking;
    const auto& groups = config.item_groups.items;
    if (!have_obj && std::any_of(groups.begin(), groups.end(), has_grid)) {
        lacking.push_back("no collision triangles (no OBJ)");
    }
    std::string kinds;
    if (!config.background_models.items.empty() && background_model_words_left()) kinds = "background models";
    for (std::size_t i = 0; i < ITEM_GROUP_LISTS.size(); ++i) {
        if (!has_undescribed_words(ITEM_GROUP_LISTS[i])) continue;
        if (std::none_of(groups.begin(), groups.end(), [&](const ItemGroup& g) { return !g.lists[i].items.empty(); })) {
            continue;
        }
        kinds += kinds.empty() ? "" : ", ";
        kinds += plural_kind(ITEM_GROUP_LISTS[i].list_name);
    }
    if (!kinds.empty()) lacking.push_back("the words a config does not hold are 0 in: " + kinds);
    if (lacking.empty()) return;
    std::string what = std::string(config_path) + ": built without a base: " + lacking[0];
    if (lacking.size() == 2) what += ", and " + lacking[1];
    diag.warning(what);
}

void report_build(const StageModel& config, const StageModel* base, std::span<const CollisionMade> made,
                  BuildReport& report) {
    report.on_base = base != nullptr;
    const auto name = [](XmlElementId id) { return config_element_name(id); };
    const auto& groups = config.item_groups.items;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const ItemGroup& group = groups[g];
        const ItemGroup* b = base != nullptr && g < base->item_groups.items.size() ? &base->item_groups.items[g] : nullptr;
        BuildPartReport part;
        part.item_group = true;
        part.index = g;
        if (b != nullptr) {
            if (!same(static_cast<const MappedValues<ITEM_GROUP_FIELDS.size()>&>(group),
                      static_cast<const MappedValues<ITEM_GROUP_FIELDS.size()>&>(*b))) {
                part.changed.push_back(name(XML_ELEMENT_ITEM_GROUP));
            }
            if (!same(group.animation, b->animation)) part.changed.push_back(name(XML_ELEMENT_ANIM_KEYFRAMES));
            if (!same(group.grid, b->grid)) part.changed.push_back(name(XML_ELEMENT_COLLISION_GRID));
        }
        for (std::size_t i = 0; i < ITEM_GROUP_LISTS.size(); ++i) {
            const std::string_view kind = name(ITEM_GROUP_LISTS[i].element);
            if (base != nullptr) {
                compare_list(kind, group.lists[i], b != nullptr ? &b->lists[i] : nullptr, part);
            } else if (!group.lists[i].items.empty()) {
                part.counts.push_back({kind, static_cast<std::int64_t>(group.lists[i].items.size())});
            }
        }
        for (const CollisionMade& m : made) {
            if (m.item_group != g) continue;
            part.collision_made = true;
            part.base_triangles = m.base_triangles;
            part.triangles = m.triangles;
        }
        const bool changed = !part.counts.empty() || !part.changed.empty() || part.collision_made;
        if (base == nullptr || changed) report.parts.push_back(std::move(part));
    }

    BuildPartReport rest;
    if (base != nullptr) {
        compare_list(name(XML_ELEMENT_START), config.starts, &base->starts, rest);
        // A single part added or removed counts +1 or -1.
        if (config.fallout_plane.has_value() != base->fallout_plane.has_value()) {
            rest.counts.push_back({name(XML_ELEMENT_FALLOUT_PLANE), config.fallout_plane ? 1 : -1});
        } else if (config.fallout_plane && !same(*config.fallout_plane, *base->fallout_plane)) {
            rest.changed.push_back(name(XML_ELEMENT_FALLOUT_PLANE));
        }
        const auto& models = config.background_models.items;
        const auto& base_models = base->background_models.items;
        const std::size_t base_model_count = base->background_models.place.count;
        if (models.size() != base_model_count) {
            rest.counts.push_back({name(XML_ELEMENT_BACKGROUND_MODEL), static_cast<std::int64_t>(models.size()) -
                                                                           static_cast<std::int64_t>(base_model_count)});
        }
        for (std::size_t i = 0; i < std::min(models.size(), base_models.size()); ++i) {
            if (!same(models[i], base_models[i])) {
                rest.changed.push_back(name(XML_ELEMENT_BACKGROUND_MODEL));
                break;
            }
        }
        if (config.fog.has_value() != base->fog.has_value()) {
            rest.counts.push_back({name(XML_ELEMENT_FOG), config.fog ? 1 : -1});
        } else if (config.fog && !same(*config.fog, *base->fog)) {
            rest.changed.push_back(name(XML_ELEMENT_FOG));
        }
        const std::size_t base_groups = base->item_groups.place.count;
        if (groups.size() != base_groups) {
            rest.counts.push_back({name(XML_ELEMENT_ITEM_GROUP),
                                   static_cast<std::int64_t>(groups.size()) - static_cast<std::int64_t>(base_groups)});
        }
        if (!rest.counts.empty() || !rest.changed.empty()) report.parts.push_back(std::move(rest));
        return;
    }
    const auto count = [&](XmlElementId id, std::size_t n) {
        if (n != 0) rest.counts.push_back({name(id), static_cast<std::int64_t>(n)});
    };
    count(XML_ELEMENT_START, config.starts.items.size());
    count(XML_ELEMENT_FALLOUT_PLANE, config.fallout_plane ? 1 : 0);
    count(XML_ELEMENT_BACKGROUND_MODEL, config.background_models.items.size());
    count(XML_ELEMENT_FOG, config.fog ? 1 : 0);
    count(XML_ELEMENT_ITEM_GROUP, groups.size());
    report.parts.push_back(std::move(rest));
}

}  // namespace pellor::build_detail
