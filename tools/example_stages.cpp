#include "example_stages.h"

#include <initializer_list>
#include <string_view>
#include <vector>

#include "collision_builder.h"
#include "stage_builder.h"

namespace pellor::examples {

namespace {

using layout::ITEM_GROUP_SIZE;
constexpr std::uint32_t EASING_CONSTANT = 0;
constexpr std::uint32_t EASING_LINEAR = 1;
constexpr std::uint32_t EASING_EASED = 2;

std::uint32_t add_name(StageBuilder& b, std::string_view name) {
    const std::uint32_t at = b.add_string(name);
    b.align(4);
    return at;
}

// A triangle-index list of a collision cell, word-aligned for what follows.
std::uint32_t add_cell_list(StageBuilder& b, const std::vector<std::uint16_t>& indices) {
    const std::uint32_t at = add_index_list(b, indices);
    b.align(4);
    return at;
}

// A triangle's fields in one flat row.
struct Triangle {
    float x, y, z;            // first vertex
    float nx, ny, nz;         // face normal
    std::uint16_t rx, ry, rz; // rotation of the triangle's plane
    float u2, v2, u3, v3;     // second and third vertex in that plane
};

std::uint32_t add_triangles(StageBuilder& b, std::initializer_list<Triangle> triangles) {
    std::vector<TriangleFields> fields;
    for (const Triangle& t : triangles) {
        fields.push_back({{t.x, t.y, t.z}, {t.nx, t.ny, t.nz}, {t.rx, t.ry, t.rz}, {t.u2, t.v2}, {t.u3, t.v3}});
    }
    return pellor::add_triangles(b, fields);
}

namespace field = layout::item_group;
namespace grid = layout::collision_grid;

// Writes the fields of one item-group record at `at`.
class ItemGroup {
public:
    ItemGroup(StageBuilder& b, std::uint32_t at) : b_(b), at_(at) {}

    void rotation_center(float x, float y, float z) { vec3(field::ROTATION_CENTER, x, y, z); }
    void initial_rotation(std::uint16_t x, std::uint16_t y, std::uint16_t z) {
        b_.put_u16(at_ + field::INITIAL_ROTATION, x);
        b_.put_u16(at_ + field::INITIAL_ROTATION + 2, y);
        b_.put_u16(at_ + field::INITIAL_ROTATION + 4, z);
    }
    void seesaw_type(std::uint16_t type) { b_.put_u16(at_ + field::SEESAW_TYPE, type); }
    void animation(std::uint32_t header) { b_.put_u32(at_ + field::ANIMATION, header); }
    void conveyor_speed(float x, float y, float z) { vec3(field::CONVEYOR_SPEED, x, y, z); }
    void collision_grid(std::uint32_t triangles, std::uint32_t cells, float start_x, float start_z, float step_x,
                        float step_z, std::uint32_t count_x, std::uint32_t count_z) {
        b_.put_u32(at_ + field::COLLISION_GRID + grid::TRIANGLES, triangles);
        b_.put_u32(at_ + field::COLLISION_GRID + grid::CELLS, cells);
        b_.put_f32(at_ + field::COLLISION_GRID + grid::START_X, start_x);
        b_.put_f32(at_ + field::COLLISION_GRID + grid::START_Z, start_z);
        b_.put_f32(at_ + field::COLLISION_GRID + grid::STEP_X, step_x);
        b_.put_f32(at_ + field::COLLISION_GRID + grid::STEP_Z, step_z);
        b_.put_u32(at_ + field::COLLISION_GRID + grid::COUNT_X, count_x);
        b_.put_u32(at_ + field::COLLISION_GRID + grid::COUNT_Z, count_z);
    }
    void goals(std::uint32_t n, std::uint32_t at) { b_.put_list(at_ + field::GOALS, n, at); }
    void bumpers(std::uint32_t n, std::uint32_t at) { b_.put_list(at_ + field::BUMPERS, n, at); }
    void jamabars(std::uint32_t n, std::uint32_t at) { b_.put_list(at_ + field::JAMABARS, n, at); }
    void bananas(std::uint32_t n, std::uint32_t at) { b_.put_list(at_ + field::BANANAS, n, at); }
    void cones(std::uint32_t n, std::uint32_t at) { b_.put_list(at_ + field::CONES, n, at); }
    void spheres(std::uint32_t n, std::uint32_t at) { b_.put_list(at_ + field::SPHERES, n, at); }
    void cylinders(std::uint32_t n, std::uint32_t at) { b_.put_list(at_ + field::CYLINDERS, n, at); }
    void fallout_volumes(std::uint32_t n, std::uint32_t at) { b_.put_list(at_ + field::FALLOUT_VOLUMES, n, at); }
    void reflective_models(std::uint32_t n, std::uint32_t at) { b_.put_list(at_ + field::REFLECTIVE_MODELS, n, at); }
    void level_models(std::uint32_t n, std::uint32_t at) { b_.put_list(at_ + field::LEVEL_MODELS, n, at); }
    void anim_group_id(std::uint16_t id) { b_.put_u16(at_ + field::ANIM_GROUP_ID, id); }
    void switches(std::uint32_t n, std::uint32_t at) { b_.put_list(at_ + field::SWITCHES, n, at); }
    void seesaw(float sensitivity, float reset_stiffness, float rotation_bounds) {
        b_.put_f32(at_ + field::SEESAW_SENSITIVITY, sensitivity);
        b_.put_f32(at_ + field::SEESAW_RESET_STIFFNESS, reset_stiffness);
        b_.put_f32(at_ + field::SEESAW_ROTATION_BOUNDS, rotation_bounds);
    }
    void wormholes(std::uint32_t n, std::uint32_t at) { b_.put_list(at_ + field::WORMHOLES, n, at); }
    void anim_initial_state(std::uint32_t state) { b_.put_u32(at_ + field::ANIM_INITIAL_STATE, state); }
    void anim_loop_time(float seconds) { b_.put_f32(at_ + field::ANIM_LOOP_TIME, seconds); }

private:
    void vec3(std::uint32_t field, float x, float y, float z) {
        b_.put_f32(at_ + field, x);
        b_.put_f32(at_ + field + 4, y);
        b_.put_f32(at_ + field + 8, z);
    }

    StageBuilder& b_;
    std::uint32_t at_;
};

// A wormhole record at `at`, leading to the record at `destination`.
void put_wormhole(StageBuilder& b, std::uint32_t at, float x, float y, float z, std::uint16_t ry,
                  std::uint32_t destination) {
    namespace wormhole = layout::wormhole;
    b.put_u32(at, 0);
    b.put_f32(at + wormhole::POSITION, x);
    b.put_f32(at + wormhole::POSITION + 4, y);
    b.put_f32(at + wormhole::POSITION + 8, z);
    b.put_u16(at + wormhole::ROTATION, 0);
    b.put_u16(at + wormhole::ROTATION + 2, ry);
    b.put_u16(at + wormhole::ROTATION + 4, 0);
    b.put_u16(at + wormhole::ROTATION + 6, 0);
    b.put_u32(at + wormhole::DESTINATION, destination);
}

// A level model: the list entry leads to a record whose word at 0x08 leads
// to a header whose word at 0x04 is the name.
std::uint32_t add_level_model(StageBuilder& b, std::string_view name) {
    const std::uint32_t name_at = add_name(b, name);
    const std::uint32_t header = b.record().u32(0).u32(name_at).u32(0).offset();
    return b.record().u32(0).u32(0).u32(header).u32(0).offset();
}

}  // namespace

std::vector<std::uint8_t> sample_stage() {
    StageBuilder b(STAGE_FORMAT_NEW_BE);

    // Start positions, with the fallout plane right after them: the number
    // of starts is the distance between the two offsets over 20.
    const std::uint32_t starts = b.record().vec3(0, 2.75f, 14).angles(0, 32768, 0).u16(0).offset();
    b.record().vec3(-3.5f, 2.75f, 14).angles(0, 16384, 65535).u16(0);
    const std::uint32_t fallout = b.record().f32(-20).offset();
    b.put_u32(0x10, starts);
    b.put_u32(0x14, fallout);

    // One background model, named and spinning about y once a minute.
    const std::uint32_t bg_name = add_name(b, "bg_sky_dome");
    const std::uint32_t bg_rot_y = add_keys(b, {{EASING_LINEAR, 0, 0}, {EASING_LINEAR, 60, 360}});
    const std::uint32_t bg_pos_y = add_keys(b, {{EASING_EASED, 0, -1}, {EASING_EASED, 30, 1}, {EASING_EASED, 60, -1}});
    const std::uint32_t bg_anim = b.record()
                                      .u32(0)
                                      .f32(60)
                                      .pad(8)
                                      .list(0, 0)
                                      .list(2, bg_rot_y)
                                      .list(0, 0)
                                      .list(0, 0)
                                      .list(3, bg_pos_y)
                                      .list(0, 0)
                                      .pad(16)
                                      .offset();
    const std::uint32_t bg = b.record()
                                 .u32(0)
                                 .u32(bg_name)
                                 .u32(0)
                                 .vec3(0, -50, 0)
                                 .angles(0, 0, 0)
                                 .u16(0)
                                 .vec3(1, 1, 1)
                                 .u32(bg_anim)
                                 .u32(0)
                                 .u32(0)
                                 .offset();
    b.put_list(0x58, 1, bg);

    // Linear fog whose start and blue component are animated.
    const std::uint32_t fog_start = add_keys(b, {{7, 0, 100}, {EASING_LINEAR, 30, 150}});
    const std::uint32_t fog_blue = add_keys(b, {{EASING_CONSTANT, 0, 0.7f}});
    const std::uint32_t fog_anim =
        b.record().list(2, fog_start).list(0, 0).list(0, 0).list(0, 0).list(1, fog_blue).pad(8).offset();
    const std::uint32_t fog = b.record().u8(2).pad(3).f32(100).f32(300).f32(0.5f).f32(0.6f).f32(0.7f).pad(12).offset();
    b.put_u32(0xB0, fog_anim);
    b.put_u32(0xBC, fog);

    // Two item groups, filled in below once their data is laid out.
    const std::uint32_t groups = b.reserve(2 * ITEM_GROUP_SIZE);
    b.put_list(0x08, 2, groups);
    ItemGroup g0(b, groups);
    ItemGroup g1(b, groups + ITEM_GROUP_SIZE);

    // Wormholes first, so that each can name the other's record.
    const std::uint32_t hole_a = b.reserve(layout::WORMHOLE_SIZE);
    const std::uint32_t hole_b = b.reserve(layout::WORMHOLE_SIZE);
    put_wormhole(b, hole_a, 5, 0.5f, -5, 16384, hole_b);
    put_wormhole(b, hole_b, -5, 0.5f, 25, 49152, hole_a);

    // Item group 0: the main floor, animated, with one or two of everything.
    g0.rotation_center(0, 0, 0);
    g0.initial_rotation(0, 16384, 0);
    g0.seesaw_type(0);
    const std::uint32_t g0_rot_y = add_keys(b, {{EASING_LINEAR, 0, 0}, {EASING_LINEAR, 120, 90}});
    const std::uint32_t g0_pos_y = add_keys(b, {{EASING_EASED, 0, 0}, {EASING_EASED, 60, 2.5f}, {EASING_EASED, 120, 0}});
    g0.animation(b.record().list(0, 0).list(2, g0_rot_y).list(0, 0).list(0, 0).list(3, g0_pos_y).list(0, 0).offset());
    g0.conveyor_speed(0, 0, 0.25f);

    // A 2 x 2 grid over four floor triangles; the last repeats the first and
    // two cells share a list.
    const std::uint32_t g0_triangles = add_triangles(b, {
                                                            {-8, 0, -8, 0, 1, 0, 16384, 0, 0, 16, 0, 0, 16},
                                                            {8, 0, 8, 0, 1, 0, 16384, 32768, 0, 16, 0, 0, 16},
                                                            {-8, 0, 8, 0, 0.707107f, 0.707107f, 8192, 0, 0, 4, 0, 0, 4},
                                                            {-8, 0, -8, 0, 1, 0, 16384, 0, 0, 16, 0, 0, 16},
                                                        });
    const std::uint32_t list_a = add_cell_list(b, {0, 1});
    const std::uint32_t list_b = add_cell_list(b, {2, 3, 0});
    const std::uint32_t g0_cells = b.record().u32(list_a).u32(0).u32(list_b).u32(list_a).offset();
    g0.collision_grid(g0_triangles, g0_cells, -8, -8, 8, 8, 2, 2);

    g0.goals(2, b.record()
                    .vec3(0, 0.1f, -6).angles(0, 0, 0).u16(0x0001)
                    .vec3(4, 0.1f, -6).angles(0, 8192, 0).u16(0x0101)
                    .offset());
    g0.bumpers(1, b.record().vec3(2, 0.5f, 2).angles(0, 4096, 0).u16(0).vec3(1, 1, 1).offset());
    g0.jamabars(1, b.record().vec3(-2, 0.5f, 2).angles(0, 0, 0).u16(0).vec3(1, 1.5f, 1).offset());
    g0.bananas(2, b.record().vec3(0, 0.5f, 4).u32(0).vec3(1, 0.5f, 4).u32(1).offset());
    // Each cone fills the distance at which cones are read.
    constexpr std::size_t cone_rest = layout::CONE_SIZE - (layout::VEC3_SIZE + layout::ANGLES_SIZE + 2);
    g0.cones(2, b.record()
                    .vec3(3, 0, 3).angles(0, 0, 0).u16(0).pad(cone_rest)
                    .vec3(-3, 0, 3).angles(16384, 0, 0).u16(0).pad(cone_rest)
                    .offset());
    b.align(4);
    g0.spheres(1, b.record().vec3(0, 1, 6).pad(8).offset());
    g0.cylinders(1, b.record().vec3(6, 0, 0).pad(8).angles(0, 0, 16384).u16(0).offset());
    g0.fallout_volumes(1, b.record().vec3(0, -5, 0).vec3(20, 1, 20).angles(0, 0, 0).u16(0).offset());
    const std::uint32_t reflective_name = add_name(b, "floor_mirror");
    g0.reflective_models(1, b.record().u32(reflective_name).u32(0).offset());
    const std::uint32_t level_a = add_level_model(b, "floor_main");
    const std::uint32_t level_b = add_level_model(b, "floor_rim");
    g0.level_models(2, b.record().u32(level_a).u32(level_b).offset());
    g0.anim_group_id(1);
    g0.switches(1, b.record().vec3(0, 0, -3).angles(0, 0, 0).u16(1).u16(2).u16(0).offset());
    g0.seesaw(0, 0, 0);
    g0.wormholes(1, hole_a);
    g0.anim_initial_state(0);
    g0.anim_loop_time(120);

    // Item group 1: a seesaw platform with a single triangle and the other
    // end of the wormhole.
    g1.rotation_center(0, 0, 20);
    g1.initial_rotation(0, 0, 0);
    g1.seesaw_type(2);
    g1.conveyor_speed(0, 0, 0);
    const std::uint32_t g1_triangles = add_triangles(b, {{-4, 0, 16, 0, 1, 0, 16384, 0, 0, 8, 0, 0, 8}});
    const std::uint32_t g1_list = add_cell_list(b, {0});
    const std::uint32_t g1_cells = b.record().u32(g1_list).offset();
    g1.collision_grid(g1_triangles, g1_cells, -4, 16, 8, 8, 1, 1);
    g1.goals(1, b.record().vec3(0, 0.1f, 22).angles(0, 32768, 0).u16(0x0201).offset());
    g1.bananas(1, b.record().vec3(0, 0.5f, 18).u32(0).offset());
    g1.anim_group_id(2);
    g1.seesaw(0.5f, 0.25f, 30);
    g1.wormholes(1, hole_b);
    g1.anim_initial_state(1);
    g1.anim_loop_time(0);

    return b.bytes();
}

std::vector<std::uint8_t> old_stage() {
    StageBuilder b(STAGE_FORMAT_OLD);

    const std::uint32_t starts = b.record().vec3(0, 1, 10).angles(0, 32768, 0).u16(0).offset();
    b.record().vec3(2, 1, 10).angles(0, 32768, 0).u16(0);
    const std::uint32_t fallout = b.record().f32(-15).offset();
    b.put_u32(0x10, starts);
    b.put_u32(0x14, fallout);

    // Goal types hold a letter in their high byte.
    b.put_list(0x18, 2, b.record()
                            .vec3(0, 0, -10).angles(0, 0, 0).u16(0x4700)
                            .vec3(4, 0, -10).angles(0, 16384, 0).u16(0x5200)
                            .offset());
    b.put_list(0x28, 1, b.record().vec3(3, 0.5f, 0).angles(0, 0, 0).u16(0).vec3(1, 1, 1).offset());
    b.put_list(0x30, 1, b.record().vec3(-3, 0.5f, 0).angles(0, 8192, 0).u16(0).vec3(2, 1, 1).offset());
    b.put_list(0x38, 2, b.record().vec3(0, 0.5f, 3).u32(0).vec3(0, 0.5f, 5).u32(1).offset());

    // Background models: only their names are used.
    const std::uint32_t sky = add_name(b, "bg_old_sky");
    const std::uint32_t ground = add_name(b, "bg_old_ground");
    const std::uint32_t backgrounds = b.record().u32(0).u32(sky).pad(48).u32(0).u32(ground).pad(48).offset();
    b.put_list(0x68, 2, backgrounds);

    // Two animated objects. Each name is reached through a pointer word.
    const std::uint32_t spinner_name = add_name(b, "spinner");
    const std::uint32_t spinner_pointer = b.record().u32(spinner_name).offset();
    const std::uint32_t slider_name = add_name(b, "slider");
    const std::uint32_t slider_pointer = b.record().u32(slider_name).offset();

    const std::uint32_t spin_keys = add_keys(b, {{EASING_LINEAR, 0, 0}, {EASING_LINEAR, 30, 180}, {EASING_LINEAR, 60, 360}});
    const std::uint32_t bob_keys = add_keys(b, {{EASING_LINEAR, 0, 0}, {EASING_LINEAR, 60, 1}});
    const std::uint32_t spinner_anim =
        b.record().list(0, 0).list(3, spin_keys).list(0, 0).list(0, 0).list(2, bob_keys).list(0, 0).offset();
    const std::uint32_t slide_keys = add_keys(b, {{EASING_EASED, 0, -2}, {EASING_EASED, 20, 2}, {EASING_EASED, 40, -2}});
    const std::uint32_t slider_anim =
        b.record().list(0, 0).list(0, 0).list(0, 0).list(3, slide_keys).list(0, 0).list(0, 0).offset();

    const std::uint32_t objects = b.record()
                                      .vec3(0, 0, 0).angles(0, 0, 0).u16(0).u32(spinner_anim).u32(spinner_pointer).pad(168)
                                      .vec3(0, 0, 5).angles(0, 16384, 0).u16(0).u32(slider_anim).u32(slider_pointer).pad(168)
                                      .offset();
    b.put_list(0x08, 2, objects);

    return b.bytes();
}

}  // namespace pellor::examples
