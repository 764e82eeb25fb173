// Grenade flight and bounces on fixture maps, the pool, the fuse, and the
// values a server's PacketGrenade may carry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/config.h"
#include "test_weapon_doubles.h"

namespace {

// One frame at 60 per second. The expected gravity loss and the fuse timing both derive from it,
// so changing it moves those numbers too.
constexpr float DT = 1.0f / 60.0f;

// One step of one grenade: its state before, the code grenade_move must return and the velocity it
// must leave. Position has no expected value because a bounce must leave it unchanged.
struct BounceCase {
    const char* name;
    float position[3];
    float velocity[3];
    int result;
    float after[3]; // velocity afterwards
};

class GrenadeMove : public ::testing::TestWithParam<BounceCase> {
protected:
    void SetUp() override {
        reset_world(TOOL_GUN, WEAPON_RIFLE);
        // The wall stands well clear of the floor at x 240 to 249, so a case meets one or the
        // other and a wrong turn of a component can be traced to one surface.
        build_wall(259); // x = 259, heights 1 to 12, z 250 to 262
        for (int x = 240; x < 250; x++)
            for (int z = 240; z < 250; z++)
                map_set(x, 3, z, 0x404040); // a floor in cell 3: it holds positions above 3
    }
};

TEST_P(GrenadeMove, BouncesAsTheCellsThatChangedSay) {
    BounceCase c = GetParam();
    // A local record outside the pool is enough here: grenade_move works on the grenade it is
    // given, and no fuse runs.
    Grenade g {};
    g.active = 1;
    memcpy(g.position, c.position, sizeof g.position);
    memcpy(g.velocity, c.velocity, sizeof g.velocity);
    EXPECT_EQ(grenade_move(&g, DT), c.result) << c.name;
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(g.velocity[i], c.after[i], 1e-5f) << c.name << " component " << i;
    // A bounce spends the whole step on turning the velocity. The grenade must not advance as
    // well, or it could end up inside the solid cell.
    if (c.result != GRENADE_MOVED) {
        for (int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(g.position[i], c.position[i]) << c.name; // stays where it was
    }
}

// Gravity: the vertical velocity loses dt before the move.
constexpr float G = DT;

// Worked through for onto_a_floor: gravity takes -0.5 to -0.5167, the floor turns it to 0.5167,
// and 36 % of that leaves 0.186; the sideways 0.1 keeps its sign and becomes 0.036. The wall cases
// start 0.1 or 0.01 short of x = 259. At 0.5 a step of plain velocity times dt would cover just
// 0.008, so these cases also rely on grenade_move scaling velocity up to blocks.
INSTANTIATE_TEST_SUITE_P(
    Cases, GrenadeMove,
    ::testing::Values(
        BounceCase {"free_flight", {250.5f, 20.5f, 256.5f}, {0.5f, 0.2f, 0.0f}, GRENADE_MOVED, {0.5f, 0.2f - G, 0.0f}},
        // Against the wall: the horizontal component turns round and 36 % is kept.
        BounceCase {"fast_into_a_wall",
                    {258.9f, 5.5f, 256.5f},
                    {0.5f, 0.0f, 0.0f},
                    GRENADE_BOUNCED_FAST,
                    {-0.5f * 0.36f, -G * 0.36f, 0.0f}},
        BounceCase {"slow_into_a_wall",
                    {258.99f, 5.5f, 256.5f},
                    {0.05f, 0.0f, 0.0f},
                    GRENADE_BOUNCED,
                    {-0.05f * 0.36f, -G * 0.36f, 0.0f}},
        BounceCase {"onto_a_floor",
                    {245.5f, 3.05f, 245.5f},
                    {0.1f, -0.5f, 0.0f},
                    GRENADE_BOUNCED_FAST,
                    {0.1f * 0.36f, (0.5f + G) * 0.36f, 0.0f}},
        // Diagonally into the wall's face: only the component into it turns.
        BounceCase {"diagonal_into_a_wall",
                    {258.9f, 5.5f, 256.9f},
                    {0.5f, 0.0f, 0.5f},
                    GRENADE_BOUNCED_FAST,
                    {-0.5f * 0.36f, -G * 0.36f, 0.5f * 0.36f}},
        // Falling diagonally into the floor's top: the vertical turns.
        BounceCase {"falling_onto_a_floor_edge",
                    {245.9f, 3.05f, 245.5f},
                    {0.5f, -0.5f, 0.0f},
                    GRENADE_BOUNCED_FAST,
                    {0.5f * 0.36f, (0.5f + G) * 0.36f, 0.0f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GrenadeMove, WaterIsNoFloorButTheMapsBottomIs) {
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    Grenade g {};
    g.active = 1;
    g.position[0] = 100.5f;
    g.position[1] = 1.5f;
    g.position[2] = 100.5f;
    for (int i = 0; i < 600; i++)
        grenade_move(&g, DT);
    // The bottom layer answers as the one above it (air), so the grenade sinks
    // to the bottom of the map and rests there.
    EXPECT_LT(g.position[1], 1.0f);
    // The lower bound matters as much as the upper one: after ten seconds of gravity, a grenade
    // that nothing stopped would be far below the map.
    EXPECT_GT(g.position[1], -1.0f);
}

TEST(GrenadeMove, WrapsAroundTheMapSides) {
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    // Cell 6 is the one that blocks a grenade at height 5.5: a height is looked up one cell above
    // its whole part, just as the floor in cell 3 stops grenades coming down to 3.
    map_set(0, 6, 100, 0x404040); // seen across the edge from x = 511
    Grenade g {};
    g.active = 1;
    g.position[0] = 511.95f;
    g.position[1] = 5.5f;
    g.position[2] = 100.5f;
    g.velocity[0] = 0.5f;
    EXPECT_EQ(grenade_move(&g, DT), GRENADE_BOUNCED_FAST);
    EXPECT_LT(g.velocity[0], 0.0f);
}

// The first loop also shows that grenade_new marks its slot as taken, since otherwise the second
// call would return slot 0 again.
TEST(GrenadePool, TakesTheFirstFreeSlotAndOverwritesTheLastWhenFull) {
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    for (int i = 0; i < GRENADE_POOL; i++)
        EXPECT_EQ(grenade_new(), &grenade_pool[i]);
    // Leaves a mark in the last slot, so that the check below can tell a cleared record from a
    // reused one.
    grenade_pool[GRENADE_POOL - 1].thrower = 7;
    Grenade* g = grenade_new();
    EXPECT_EQ(g, &grenade_pool[GRENADE_POOL - 1]);
    EXPECT_EQ(g->thrower, 0); // a fresh record
    // A gap in the middle must be found before the overwriting of the last slot applies.
    grenade_pool[3].active = 0;
    EXPECT_EQ(grenade_new(), &grenade_pool[3]);
    EXPECT_EQ(grenade_active_count(), GRENADE_POOL);
}

TEST(GrenadeUpdate, ExplodesWhenTheFuseRunsOut) {
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    const float at[3] = {300.5f, 30.5f, 300.5f}, still[3] = {0, 0, 0};
    Grenade* g = grenade_start(1, 3.0f, at, still);
    ASSERT_NE(g, nullptr);
    int steps = 0;
    // The cap of 1000 steps, over 16 seconds, ends the loop if the fuse never fires. A fuse of 3
    // seconds should take about 180 steps.
    while (g->active && steps < 1000) {
        // The test clock moves with the step, so code reading the time and code adding up dt
        // agree.
        test_now += DT;
        grenade_update(DT);
        steps++;
    }
    EXPECT_FALSE(g->active);
    EXPECT_NEAR(steps * DT, 3.0f, 2 * DT);
}

// The blast is kept for the screen's flash, and smoke stays where it went off
// unless the settings turned the explosion effects off.
TEST(GrenadeUpdate, AnExplosionLeavesSmokeUnlessTurnedOff) {
    int kept = settings.explosion_effects;
    for (int on : {1, 0}) {
        SCOPED_TRACE(on ? "effects on" : "effects off");
        reset_world(TOOL_GUN, WEAPON_RIFLE);
        settings.explosion_effects = on;
        grenade_last_blast = {};
        const float at[3] = {300.5f, 30.5f, 300.5f}, still[3] = {0, 0, 0};
        ASSERT_NE(grenade_start(1, 0.0f, at, still), nullptr);
        test_now += DT;
        grenade_update(DT);
        EXPECT_EQ(test_effects_seen.smoke > 0, on == 1) << test_effects_seen.smoke;
        EXPECT_EQ(test_effects_seen.debris.size(), 1u) << "the burst either way";
        EXPECT_GT(grenade_last_blast.time, 0);
        EXPECT_FLOAT_EQ(grenade_last_blast.position[0], 300.5f);
    }
    settings.explosion_effects = kept;
}

// ---- A server's PacketGrenade.

std::vector<uint8_t> grenade_payload(float fuse, float x, float y, float z, float vx, float vy, float vz) {
    PacketGrenade m {2, fuse, {x, y, z}, {vx, vy, vz}};
    std::vector<uint8_t> out(PACKET_GRENADE_LENGTH);
    ByteWriter w = writer_make(out.data(), (int)out.size());
    protocol_encode(&w, m);
    return out;
}

// The message as the dispatch hands it on: decoded once, then handled.
void read_grenade_payload(const std::vector<uint8_t>& p) {
    PacketGrenade m;
    ASSERT_TRUE(protocol_decode(p.data(), (int)p.size(), &m));
    read_PacketGrenade(m);
}

TEST(GrenadeMessage, StartsAGrenadeInWorldAxes) {
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    auto p = grenade_payload(2.0f, 10.0f, 20.0f, 30.0f, 0.5f, 0.25f, -0.125f);
    read_grenade_payload(p);
    ASSERT_EQ(grenade_active_count(), 1);
    const Grenade& g = grenade_pool[0];
    EXPECT_EQ(g.thrower, 2);
    EXPECT_FLOAT_EQ(g.fuse, 2.0f);
    EXPECT_FLOAT_EQ(g.position[0], 10.0f);
    EXPECT_FLOAT_EQ(g.position[1], 33.0f);
    EXPECT_FLOAT_EQ(g.position[2], 20.0f);
    EXPECT_FLOAT_EQ(g.velocity[0], 0.5f);
    EXPECT_FLOAT_EQ(g.velocity[1], 0.125f);
    EXPECT_FLOAT_EQ(g.velocity[2], 0.25f);
}

TEST(GrenadeMessage, ValuesThatAreNotFiniteStartNothing) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float INF = std::numeric_limits<float>::infinity();
    const float bad[][7] = {
        {NaN, 1, 1, 1, 0, 0, 0}, {1, NaN, 1, 1, 0, 0, 0}, {1, 1, 1, INF, 0, 0, 0},
        {1, 1, 1, 1, 0, NaN, 0}, {INF, 1, 1, 1, 0, 0, 0}, {1, 1, 1, 1, 0, 0, -INF},
    };
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    for (const auto& v : bad) {
        auto p = grenade_payload(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
        read_grenade_payload(p);
    }
    EXPECT_EQ(grenade_active_count(), 0);
}

TEST(GrenadeMessage, HugeValuesAreKeptNearTheMapAndFlySafely) {
    reset_world(TOOL_GUN, WEAPON_RIFLE);
    auto p = grenade_payload(1e30f, -1e30f, 1e30f, 1e9f, 1e30f, -1e30f, 1e20f);
    read_grenade_payload(p);
    ASSERT_EQ(grenade_active_count(), 1);
    const Grenade& g = grenade_pool[0];
    EXPECT_LE(g.fuse, GRENADE_FUSE_MAX);
    for (int i = 0; i < 3; i++) {
        EXPECT_LE(std::fabs(g.velocity[i]), GRENADE_SPEED_MAX);
        EXPECT_LE(std::fabs(g.position[i]), 600.0f);
    }
    // Its whole flight, under the sanitizers: no cell from an unbounded float.
    for (int i = 0; i < 700 && grenade_active_count() > 0; i++) {
        test_now += DT;
        grenade_update(DT);
    }
    EXPECT_EQ(grenade_active_count(), 0);
}

} // namespace
