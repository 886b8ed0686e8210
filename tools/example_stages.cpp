#include "example_stages.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "collision/collision.h"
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

// --- Collision built from corners.

struct Corner {
    float x, y, z;
};

// The triangles of a floor piece: the quad a, b, c, d (in order round it),
// each triangle wound so that its face looks up.
void add_floor(std::vector<TriangleFields>& out, Corner a, Corner b, Corner c, Corner d) {
    const auto upward = [&](Corner p, Corner q, Corner r) {
        const float ux = q.x - p.x, uz = q.z - p.z, vx = r.x - p.x, vz = r.z - p.z;
        // The y part of (q - p) x (r - p) must be positive; turning the first
        // edge round to make it so keeps that edge along the side.
        if (uz * vx - ux * vz < 0) std::swap(p, q);
        out.push_back(triangle_from_corners({p.x, p.y, p.z}, {q.x, q.y, q.z}, {r.x, r.y, r.z}));
    };
    // Each triangle starts at a corner from which its first edge runs along
    // a side of the quad, so that its rotation in its own plane is a whole
    // number of quarter turns.
    upward(a, b, c);
    upward(c, d, a);
}

// A level floor piece from x0 to x1 and z0 to z1 at height y.
void add_level_floor(std::vector<TriangleFields>& out, float x0, float x1, float z0, float z1, float y) {
    add_floor(out, {x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1});
}

struct GridPlacement {
    std::uint32_t triangles;
    std::uint32_t cells;
    float start_x, start_z, step;
    std::uint32_t count_x, count_z;
};

// Lays out the triangles and a collision grid over them with square cells of
// `step`: each cell names the triangles whose extent seen from above meets
// it. Cells lie x-major, as the grid is read.
GridPlacement add_collision(StageBuilder& b, const std::vector<TriangleFields>& triangles, float step) {
    struct Extent {
        float min_x, max_x, min_z, max_z;
    };
    std::vector<Extent> extents;
    Extent all{1e30f, -1e30f, 1e30f, -1e30f};
    for (const TriangleFields& t : triangles) {
        CollisionTriangleRecord r;
        r.vertex1 = t.vertex1;
        r.rotation = t.rotation;
        r.vertex2_offset = t.vertex2_offset;
        r.vertex3_offset = t.vertex3_offset;
        const std::array<float, 9> v = rebuild_collision_triangle(r);
        Extent e{std::min({v[0], v[3], v[6]}), std::max({v[0], v[3], v[6]}), std::min({v[2], v[5], v[8]}),
                 std::max({v[2], v[5], v[8]})};
        extents.push_back(e);
        all = {std::min(all.min_x, e.min_x), std::max(all.max_x, e.max_x), std::min(all.min_z, e.min_z),
               std::max(all.max_z, e.max_z)};
    }
    GridPlacement g;
    g.start_x = std::floor(all.min_x / step) * step;
    g.start_z = std::floor(all.min_z / step) * step;
    g.step = step;
    g.count_x = static_cast<std::uint32_t>(std::ceil((all.max_x - g.start_x) / step));
    g.count_z = static_cast<std::uint32_t>(std::ceil((all.max_z - g.start_z) / step));
    g.triangles = add_triangles(b, triangles);
    std::vector<std::vector<std::uint16_t>> cells;
    for (std::uint32_t ix = 0; ix < g.count_x; ++ix) {
        for (std::uint32_t iz = 0; iz < g.count_z; ++iz) {
            const float x0 = g.start_x + step * static_cast<float>(ix);
            const float z0 = g.start_z + step * static_cast<float>(iz);
            std::vector<std::uint16_t>& cell = cells.emplace_back();
            for (std::size_t i = 0; i < extents.size(); ++i) {
                const Extent& e = extents[i];
                if (e.max_x >= x0 && e.min_x <= x0 + step && e.max_z >= z0 && e.min_z <= z0 + step) {
                    cell.push_back(static_cast<std::uint16_t>(i));
                }
            }
        }
    }
    g.cells = add_cells(b, cells);
    return g;
}

}  // namespace

std::vector<std::uint8_t> sample_stage() {
    namespace header = layout::header;
    StageBuilder b(STAGE_FORMAT_NEW_BE);

    // The course runs from the start platform at +z to the goal at -z: up
    // the picture, seen from above. Two players start side by side facing
    // the course (a turn of 180 degrees about y turns +z to -z).
    const std::uint32_t starts = b.record().vec3(-1.5f, 0.5f, 24).angles(0, 32768, 0).u16(0).offset();
    b.record().vec3(1.5f, 0.5f, 24).angles(0, 32768, 0).u16(0);
    const std::uint32_t fallout = b.record().f32(-20).offset();
    b.put_u32(header::START_POSITIONS, starts);
    b.put_u32(header::FALLOUT_PLANE, fallout);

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
    b.put_list(header::BACKGROUND_MODELS, 1, bg);

    // Linear fog whose start and blue component are animated.
    const std::uint32_t fog_start = add_keys(b, {{7, 0, 100}, {EASING_LINEAR, 30, 150}});
    const std::uint32_t fog_blue = add_keys(b, {{EASING_CONSTANT, 0, 0.7f}});
    const std::uint32_t fog_anim =
        b.record().list(2, fog_start).list(0, 0).list(0, 0).list(0, 0).list(1, fog_blue).pad(8).offset();
    const std::uint32_t fog = b.record().u8(2).pad(3).f32(100).f32(300).f32(0.5f).f32(0.6f).f32(0.7f).pad(12).offset();
    b.put_u32(header::FOG_ANIMATION, fog_anim);
    b.put_u32(header::FOG, fog);

    // Three item groups, filled in below once their data is laid out.
    const std::uint32_t groups = b.reserve(3 * ITEM_GROUP_SIZE);
    b.put_list(header::ITEM_GROUPS, 3, groups);
    ItemGroup course(b, groups);
    ItemGroup lift(b, groups + ITEM_GROUP_SIZE);
    ItemGroup seesaw(b, groups + 2 * ITEM_GROUP_SIZE);

    // Wormholes first, so that each can name the other's record: one on the
    // start platform, one on the island beside the course.
    const std::uint32_t hole_a = b.reserve(layout::WORMHOLE_SIZE);
    const std::uint32_t hole_b = b.reserve(layout::WORMHOLE_SIZE);
    put_wormhole(b, hole_a, 3.5f, 0, 18.5f, 16384, hole_b);
    put_wormhole(b, hole_b, 13, 0, -1, 49152, hole_a);

    // Item group 0, the course: the start platform, a floor, a ramp up to a
    // higher floor, a gap, and the goal platform; an island to the right.
    std::vector<TriangleFields> course_floor;
    add_level_floor(course_floor, -5, 5, 16, 28, 0);       // start platform
    add_level_floor(course_floor, -3, 3, 2, 16, 0);        // floor
    add_floor(course_floor, {-3, 0, 2}, {3, 0, 2}, {3, 3, -8}, {-3, 3, -8});  // ramp
    add_level_floor(course_floor, -3, 3, -14, -8, 3);      // upper floor, then the gap
    add_level_floor(course_floor, -6, 6, -34, -22, 3);     // goal platform
    add_level_floor(course_floor, 9, 17, -5, 3, 0);        // island
    const GridPlacement course_grid = add_collision(b, course_floor, 8);
    course.rotation_center(0, 0, 0);
    course.initial_rotation(0, 0, 0);
    course.seesaw_type(0);
    course.conveyor_speed(0, 0, 0);
    course.collision_grid(course_grid.triangles, course_grid.cells, course_grid.start_x, course_grid.start_z,
                          course_grid.step, course_grid.step, course_grid.count_x, course_grid.count_z);
    course.goals(1, b.record().vec3(0, 3, -30).angles(0, 0, 0).u16(0x0001).offset());
    course.bumpers(1, b.record().vec3(1.5f, 0.5f, 9).angles(0, 4096, 0).u16(0).vec3(1, 1, 1).offset());
    course.jamabars(1, b.record().vec3(-1.5f, 3.5f, -11).angles(0, 16384, 0).u16(0).vec3(1, 1.5f, 1).offset());
    // Bananas along the path, a bunch on the island.
    course.bananas(7, b.record()
                          .vec3(0, 0.5f, 13).u32(0)
                          .vec3(-1, 0.5f, 5).u32(0)
                          .vec3(0, 1.4f, -1).u32(0)
                          .vec3(0, 2.6f, -5).u32(0)
                          .vec3(0, 3.5f, -12).u32(0)
                          .vec3(0, 3.5f, -26).u32(1)
                          .vec3(15, 0.5f, 1).u32(1)
                          .offset());
    // Cones mark the far corners of the goal platform; each fills the
    // distance at which cones are read.
    constexpr std::size_t cone_rest = layout::CONE_SIZE - (layout::VEC3_SIZE + layout::ANGLES_SIZE + 2);
    course.cones(2, b.record()
                        .vec3(-5, 3, -33).angles(0, 0, 0).u16(0).pad(cone_rest)
                        .vec3(5, 3, -33).angles(0, 0, 0).u16(0).pad(cone_rest)
                        .offset());
    b.align(4);
    course.spheres(1, b.record().vec3(15, 1.2f, -3).f32(1.2f).pad(4).offset());
    course.cylinders(1, b.record().vec3(-4, 0, 26).f32(0.6f).f32(3).angles(0, 0, 0).u16(0).offset());
    // Below the gap: falling there ends the try.
    course.fallout_volumes(1, b.record().vec3(0, -2, -18).vec3(8, 4, 8).angles(0, 0, 0).u16(0).offset());
    const std::uint32_t reflective_name = add_name(b, "floor_mirror");
    course.reflective_models(1, b.record().u32(reflective_name).u32(0).offset());
    const std::uint32_t level_a = add_level_model(b, "course_main");
    const std::uint32_t level_b = add_level_model(b, "course_rim");
    course.level_models(2, b.record().u32(level_a).u32(level_b).offset());
    course.anim_group_id(1);
    // The switch on the upper floor pauses the lift (animation group 2).
    course.switches(1, b.record().vec3(2, 3, -12).angles(0, 0, 0).u16(1).u16(2).u16(0).offset());
    course.seesaw(0, 0, 0);
    course.wormholes(2, hole_a);
    course.anim_initial_state(0);
    course.anim_loop_time(0);

    // Item group 1, the lift: a platform that slides from side to side over
    // the gap, once every eight seconds.
    std::vector<TriangleFields> lift_floor;
    add_level_floor(lift_floor, -2.5f, 2.5f, -21, -15, 3);
    const GridPlacement lift_grid = add_collision(b, lift_floor, 8);
    lift.rotation_center(0, 3, -18);
    lift.initial_rotation(0, 0, 0);
    lift.seesaw_type(0);
    const std::uint32_t lift_pos_x =
        add_keys(b, {{EASING_EASED, 0, -3}, {EASING_EASED, 4, 3}, {EASING_EASED, 8, -3}});
    lift.animation(b.record().list(0, 0).list(0, 0).list(0, 0).list(3, lift_pos_x).list(0, 0).list(0, 0).offset());
    lift.conveyor_speed(0, 0, 0);
    lift.collision_grid(lift_grid.triangles, lift_grid.cells, lift_grid.start_x, lift_grid.start_z, lift_grid.step,
                        lift_grid.step, lift_grid.count_x, lift_grid.count_z);
    lift.bananas(1, b.record().vec3(0, 3.5f, -18).u32(0).offset());
    lift.anim_group_id(2);
    lift.seesaw(0, 0, 0);
    lift.anim_initial_state(0);
    lift.anim_loop_time(8);

    // Item group 2, a seesaw left of the floor with a second way out.
    std::vector<TriangleFields> seesaw_floor;
    add_level_floor(seesaw_floor, -14, -7, -6, 8, 0);
    const GridPlacement seesaw_grid = add_collision(b, seesaw_floor, 8);
    seesaw.rotation_center(-10.5f, 0, 1);
    seesaw.initial_rotation(0, 0, 0);
    seesaw.seesaw_type(2);
    seesaw.conveyor_speed(0, 0, 0);
    seesaw.collision_grid(seesaw_grid.triangles, seesaw_grid.cells, seesaw_grid.start_x, seesaw_grid.start_z,
                          seesaw_grid.step, seesaw_grid.step, seesaw_grid.count_x, seesaw_grid.count_z);
    seesaw.goals(1, b.record().vec3(-10.5f, 0, -4).angles(0, 0, 0).u16(0x0201).offset());
    seesaw.bananas(1, b.record().vec3(-10.5f, 0.5f, 4).u32(0).offset());
    seesaw.anim_group_id(3);
    seesaw.seesaw(0.5f, 0.25f, 30);
    seesaw.anim_initial_state(1);
    seesaw.anim_loop_time(0);

    return b.bytes();
}

std::vector<std::uint8_t> old_stage() {
    namespace header = layout::old_header;
    StageBuilder b(STAGE_FORMAT_OLD);

    // Two starts at +z facing the goals at -z.
    const std::uint32_t starts = b.record().vec3(-1, 1, 10).angles(0, 32768, 0).u16(0).offset();
    b.record().vec3(1, 1, 10).angles(0, 32768, 0).u16(0);
    const std::uint32_t fallout = b.record().f32(-15).offset();
    b.put_u32(header::START_POSITIONS, starts);
    b.put_u32(header::FALLOUT_PLANE, fallout);

    // Goal types hold a letter in their high byte.
    b.put_list(header::GOALS, 2, b.record()
                                     .vec3(-2, 0, -10).angles(0, 0, 0).u16(0x4700)
                                     .vec3(2, 0, -10).angles(0, 0, 0).u16(0x5200)
                                     .offset());
    b.put_list(header::BUMPERS, 1, b.record().vec3(3, 0.5f, 0).angles(0, 0, 0).u16(0).vec3(1, 1, 1).offset());
    b.put_list(header::JAMABARS, 1, b.record().vec3(-3, 0.5f, 0).angles(0, 8192, 0).u16(0).vec3(2, 1, 1).offset());
    b.put_list(header::BANANAS, 2, b.record().vec3(0, 0.5f, 3).u32(0).vec3(0, 0.5f, 5).u32(1).offset());

    // Background models: only their names are used.
    const std::uint32_t sky = add_name(b, "bg_old_sky");
    const std::uint32_t ground = add_name(b, "bg_old_ground");
    const std::uint32_t backgrounds = b.record().u32(0).u32(sky).pad(48).u32(0).u32(ground).pad(48).offset();
    b.put_list(header::BACKGROUND_MODELS, 2, backgrounds);

    // Three animated objects along the course, each a loop whose last key
    // matches its first, so that it runs on without a jump: a windmill
    // turning about z once every 8 seconds, a lift rising 3 units and coming
    // back down every 10, and a door sliding 2.5 units aside and back every 6.
    // Each name is reached through a pointer word.
    const auto name_pointer = [&](std::string_view name) {
        const std::uint32_t at = add_name(b, name);
        return b.record().u32(at).offset();
    };
    const std::uint32_t windmill_name = name_pointer("windmill");
    const std::uint32_t lift_name = name_pointer("lift");
    const std::uint32_t door_name = name_pointer("door");

    const std::uint32_t windmill_turn =
        add_keys(b, {{EASING_LINEAR, 0, 0}, {EASING_LINEAR, 4, 180}, {EASING_LINEAR, 8, 360}});
    const std::uint32_t windmill_anim =
        b.record().list(0, 0).list(0, 0).list(3, windmill_turn).list(0, 0).list(0, 0).list(0, 0).offset();
    const std::uint32_t lift_rise = add_keys(b, {{EASING_EASED, 0, 0}, {EASING_EASED, 5, 3}, {EASING_EASED, 10, 0}});
    const std::uint32_t lift_anim =
        b.record().list(0, 0).list(0, 0).list(0, 0).list(0, 0).list(3, lift_rise).list(0, 0).offset();
    const std::uint32_t door_slide =
        add_keys(b, {{EASING_EASED, 0, 0}, {EASING_EASED, 2, -2.5f}, {EASING_EASED, 4, -2.5f}, {EASING_EASED, 6, 0}});
    const std::uint32_t door_anim =
        b.record().list(0, 0).list(0, 0).list(0, 0).list(4, door_slide).list(0, 0).list(0, 0).offset();

    constexpr std::size_t object_rest = layout::ANIMATED_OBJECT_SIZE - (layout::animated_object::NAME_POINTER + 4);
    const std::uint32_t objects =
        b.record()
            .vec3(0, 2, -6).angles(0, 0, 0).u16(0).u32(windmill_anim).u32(windmill_name).pad(object_rest)
            .vec3(4, 0, 4).angles(0, 0, 0).u16(0).u32(lift_anim).u32(lift_name).pad(object_rest)
            .vec3(-1, 0, -2).angles(0, 16384, 0).u16(0).u32(door_anim).u32(door_name).pad(object_rest)
            .offset();
    b.put_list(header::ANIMATED_OBJECTS, 3, objects);

    return b.bytes();
}

}  // namespace pellor::examples
