// Player physics on fixture worlds: climbing, speeds, falls, the map edge,
// the bottom layer, crouching under a ceiling, repeatability, and values from
// the network that are not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "world/map.h"
#include "game/player.h"
#include "world/player_physics.h"

namespace {

// One step is a sixtieth of a second, so the step counts below read as time: 240 steps are 4
// seconds, 600 are 10.
constexpr float DT = 0.016666668f;

// A world of solid cells in wire axes; flat ground: the top solid layer is
// z = 60 everywhere (feet rest at z = 60, the position 2.25 above).
struct Fixture {
    // One word per column: z takes the low six bits of the index, so i / 64 is x + 512 * y and i %
    // 64 is z. A zero bit is air, so a new fixture is empty.
    std::vector<uint64_t> bits = std::vector<uint64_t>(512 * 512 * 64 / 64);
    // The world keeps a pointer to this very fixture. A copied or moved Fixture would still answer
    // from the old one's cells, so pass it by reference.
    PlayerWorld world{solid_at, this};
    // Nothing here checks the range: x and y must be 0 to 511 and z 0 to 63, or the index lands in
    // another column or outside the vector.
    static bool solid_at(const void* c, int x, int y, int z) {
        const Fixture* f = (const Fixture*)c;
        size_t i = (size_t)z + 64 * ((size_t)x + 512 * y);
        return f->bits[i / 64] >> (i % 64) & 1;
    }
    void set(int x, int y, int z, bool on = true) {
        size_t i = (size_t)z + 64 * ((size_t)x + 512 * y);
        if (on)
            bits[i / 64] |= 1ull << (i % 64);
        else
            bits[i / 64] &= ~(1ull << (i % 64));
    }
    // Both corners are included, and z grows downwards: ground(60) fills layers 60 to 63.
    void box(int x0, int y0, int z0, int x1, int y1, int z1, bool on = true) {
        for (int x = x0; x <= x1; x++)
            for (int y = y0; y <= y1; y++)
                for (int z = z0; z <= z1; z++)
                    set(x, y, z, on);
    }
    void ground(int top = 60) { box(0, 0, top, 511, 511, 63); }
};

// Subtracting lifts the body, since z points down. With ground at 60 the position is 57.74, which
// leaves the feet 0.01 clear of the surface. The eye starts level with the position, and step_time
// lies ten seconds before the zero at which the tests start their clocks.
PlayerBody standing(float x, float y, float ground_top = 60) {
    PlayerBody b = {};
    b.position[0] = x;
    b.position[1] = y;
    b.position[2] = ground_top - 2.25f - 0.01f;
    b.orientation[0] = 1;
    b.step_time = -10;
    memcpy(b.eye, b.position, sizeof b.eye);
    return b;
}

// Steps n times; returns every event seen.
int run(PlayerBody* b, const Fixture& f, int n, float* clock) {
    int events = 0;
    for (int i = 0; i < n; i++) {
        *clock += DT;
        events |= player_body_move(b, &f.world, DT, *clock);
    }
    return events;
}

// Samples the four corners at 0.44, just inside the 0.45 at which walls stop the body, so touching
// a wall does not count. The 0.3 spacing is less than a block, so no layer is skipped: at z =
// 57.75 standing, it probes 57.31, 57.61 and so on to 59.71.
bool body_inside_solid(const PlayerBody& b, const Fixture& f) {
    float feet = b.position[2] + ((b.keys & KEY_BIT_CROUCH) ? 1.35f : 2.25f);
    for (float dx : {-0.44f, 0.44f})
        for (float dy : {-0.44f, 0.44f})
            for (float z = b.position[2] - 0.44f; z < feet - 0.02f; z += 0.3f)
                if (player_body_clip(&f.world, b.position[0] + dx, b.position[1] + dy, z))
                    return true;
    return false;
}

TEST(PlayerPhysics, OneBlockStepIsClimbedOnlyByAPlainWalk) {
    struct Case {
        const char* what;
        uint8_t keys;
        float look_down;
        bool climbs;
    };
    const Case cases[] = {
        {"walking", KEY_BIT_FORWARD, 0, true},
        {"sprinting", KEY_BIT_FORWARD | KEY_BIT_SPRINT, 0, false},
        {"crouching", KEY_BIT_FORWARD | KEY_BIT_CROUCH, 0, false},
        {"looking down", KEY_BIT_FORWARD, 0.8f, false},
    };
    Fixture f;
    f.ground();
    f.box(260, 0, 59, 300, 511, 59); // one block higher from x = 260 on
    for (const Case& c : cases) {
        PlayerBody b = standing(255, 100);
        b.keys = c.keys;
        // A crouched body has its feet 1.35 below the position instead of 2.25, so the position
        // moves down 0.9 to keep the feet at the same height.
        if (c.keys & KEY_BIT_CROUCH)
            b.position[2] += 0.9f;
        // Keeps the facing at length one: looking down by 0.8 leaves 0.6 forward.
        b.orientation[0] = sqrtf(1 - c.look_down * c.look_down);
        b.orientation[2] = c.look_down;
        float clock = 0;
        int events = run(&b, f, 240, &clock);
        if (c.climbs) {
            EXPECT_TRUE(events & PLAYER_EVENT_CLIMB) << c.what;
            EXPECT_GT(b.position[0], 262) << c.what;
            EXPECT_NEAR(b.position[2], 59 - 2.25f, 0.05f) << c.what;
        } else {
            EXPECT_FALSE(events & PLAYER_EVENT_CLIMB) << c.what;
            // A blocked body stops with its side at the step, 0.45 before x = 260, so at 259.55;
            // the 0.001 allows for float rounding.
            EXPECT_LT(b.position[0], 260 - 0.45f + 0.001f) << c.what;
        }
        EXPECT_FALSE(body_inside_solid(b, f)) << c.what;
    }
}

TEST(PlayerPhysics, TheViewRisesOverAQuarterSecondAfterAClimb) {
    Fixture f;
    f.ground();
    f.box(258, 0, 59, 300, 511, 59);
    PlayerBody b = standing(256.5f, 100);
    b.keys = KEY_BIT_FORWARD;
    float clock = 0;
    int i = 0;
    // Stops right after the climbing step, so the eye is checked before it has had time to rise.
    // The assertion ends the test if 300 steps bring no climb.
    while (!(player_body_move(&b, &f.world, DT, clock += DT) & PLAYER_EVENT_CLIMB))
        ASSERT_LT(++i, 300);
    EXPECT_NEAR(b.eye[2] - b.position[2], 1.0f, 0.01f); // the eye is still a block lower
    // Eight steps are 0.133 s, about half of the quarter second, so part of the offset must
    // remain. Sixteen are 0.267 s, past its end, so the eye must have caught up.
    run(&b, f, 8, &clock);
    EXPECT_GT(b.eye[2] - b.position[2], 0.2f);
    run(&b, f, 8, &clock);
    EXPECT_FLOAT_EQ(b.eye[2], b.position[2]);
}

TEST(PlayerPhysics, AStepUnderALowCeilingIsNotClimbedIntoTheWall) {
    Fixture f;
    f.ground();
    f.box(260, 0, 59, 300, 511, 59);
    f.box(258, 0, 0, 300, 511, 57); // ceiling: the head would not fit above the step
    PlayerBody b = standing(256, 100);
    b.keys = KEY_BIT_FORWARD;
    float clock = 0;
    for (int i = 0; i < 240; i++) {
        player_body_move(&b, &f.world, DT, clock += DT);
        // Checked after each step, because a body pushed into the wall and out again would pass a
        // check made only at the end.
        ASSERT_FALSE(body_inside_solid(b, f)) << "step " << i;
    }
    EXPECT_LT(b.position[0], 260);
}

TEST(PlayerPhysics, SpeedsOnFlatGroundFollowTheKeyFactors) {
    Fixture f;
    f.ground();
    // Ten seconds of walking bring the body to its steady speed. The other speeds are compared as
    // ratios to the plain walk, so they test the key factors apart from the base speed.
    auto speed = [&](uint8_t keys, uint8_t fire = 0, uint8_t tool = TOOL_SPADE) {
        PlayerBody b = standing(100, 100);
        b.keys = keys;
        b.fire = fire;
        b.tool = tool;
        float clock = 0;
        run(&b, f, 600, &clock);
        return std::hypot(b.velocity[0], b.velocity[1]);
    };
    float walk = speed(KEY_BIT_FORWARD);
    EXPECT_NEAR(walk, 0.25f, 0.01f); // 8 blocks per second
    EXPECT_NEAR(speed(KEY_BIT_FORWARD | KEY_BIT_SPRINT) / walk, 1.3f, 0.01f);
    EXPECT_NEAR(speed(KEY_BIT_FORWARD | KEY_BIT_CROUCH) / walk, 0.3f, 0.01f);
    EXPECT_NEAR(speed(KEY_BIT_FORWARD | KEY_BIT_SNEAK) / walk, 0.5f, 0.01f);
    EXPECT_NEAR(speed(KEY_BIT_FORWARD, FIRE_BIT_SECONDARY, TOOL_GUN) / walk, 0.5f, 0.01f);
    EXPECT_NEAR(speed(KEY_BIT_FORWARD, FIRE_BIT_SECONDARY, TOOL_SPADE) / walk, 1.0f, 0.01f);

    PlayerBody b = standing(100, 100);
    b.keys = KEY_BIT_FORWARD | KEY_BIT_LEFT;
    float clock = 0;
    run(&b, f, 600, &clock);
    // Two keys at once must not add up to a faster walk: each axis gets 0.7071 of the speed.
    // Facing +x, left is towards smaller y, hence the minus sign.
    EXPECT_NEAR(b.velocity[0] / walk, 0.70710677f, 0.01f);
    EXPECT_NEAR(-b.velocity[1] / walk, 0.70710677f, 0.01f);
}

TEST(PlayerPhysics, FallsLandByTheirSpeed) {
    struct Case {
        float height;
        int event;
        bool halved;
    };
    const Case cases[] = {{0.5f, 0, false}, {3, PLAYER_EVENT_LAND, true}, {12, PLAYER_EVENT_FALL_HURT, true}};
    Fixture f;
    f.ground();
    for (const Case& c : cases) {
        PlayerBody b = standing(100, 100);
        b.position[2] -= c.height;
        b.velocity[0] = 0.2f;
        b.airborne = 1;
        float clock = 0;
        int events = 0, i = 0;
        float before = 0;
        // When the loop ends on a landing, before holds the sideways speed from just ahead of the
        // landing step, the only step in which the halving may show.
        while (b.airborne && i++ < 600) {
            before = b.velocity[0];
            events |= player_body_move(&b, &f.world, DT, clock += DT);
        }
        EXPECT_EQ(events & (PLAYER_EVENT_LAND | PLAYER_EVENT_FALL_HURT), c.event) << c.height;
        // Dividing by 1.01667 gives the ordinary slowdown of one step in the air. A speed of 0.1
        // becomes 0.0984, or 0.0492 when the landing also halves it.
        float friction = DT * 1 + 1; // airborne in the landing step
        float expected = before / friction * (c.halved ? 0.5f : 1.0f);
        EXPECT_NEAR(b.velocity[0], expected, 1e-4f) << c.height;
        EXPECT_FALSE(b.airborne);
    }
}

TEST(PlayerPhysics, JumpingLeavesTheGroundAndComesBack) {
    Fixture f;
    f.ground();
    PlayerBody b = standing(100, 100);
    float clock = 0;
    // Half a second to settle from the small starting gap, so that the height noted next is the
    // true resting height.
    run(&b, f, 30, &clock);
    float ground = b.position[2];
    b.jump = 1;
    int events = player_body_move(&b, &f.world, DT, clock += DT);
    EXPECT_TRUE(events & PLAYER_EVENT_JUMP);
    EXPECT_TRUE(b.airborne);
    float top = ground;
    for (int i = 0; i < 120; i++) {
        player_body_move(&b, &f.world, DT, clock += DT);
        // The highest point is the smallest z.
        top = fminf(top, b.position[2]);
    }
    EXPECT_LT(top, ground - 1.0f);
    EXPECT_FALSE(b.airborne);
    EXPECT_NEAR(b.position[2], ground, 0.02f);
}

TEST(PlayerPhysics, TheMapEdgeHolds) {
    Fixture f;
    f.ground();
    const struct {
        float x, y, ox, oy;
    } edges[] = {{1, 100, -1, 0}, {511, 100, 1, 0}, {100, 1, 0, -1}, {100, 511, 0, 1}};
    for (const auto& e : edges) {
        PlayerBody b = standing(e.x, e.y);
        b.orientation[0] = e.ox;
        b.orientation[1] = e.oy;
        b.keys = KEY_BIT_FORWARD | KEY_BIT_SPRINT;
        float clock = 0;
        run(&b, f, 300, &clock);
        EXPECT_GE(b.position[0], 0.45f);
        EXPECT_LE(b.position[0], 512 - 0.45f);
        EXPECT_GE(b.position[1], 0.45f);
        EXPECT_LE(b.position[1], 512 - 0.45f);
    }
}

TEST(PlayerPhysics, ClipRules) {
    Fixture f;
    f.set(10, 10, 62);          // layer 62 solid, 63 air at (10, 10)
    f.set(11, 10, 63);          // layer 63 solid, 62 air at (11, 10)
    f.set(12, 10, 30);
    // The point at -0.01 matters because a cast to int rounds towards zero: it would become column
    // 0, which is air here, and wrongly pass as free.
    const struct {
        float x, y, z;
        bool blocked;
    } cases[] = {
        {10.5f, 10.5f, 63.5f, true},   // layer 63 answers as layer 62
        {11.5f, 10.5f, 63.5f, false},
        {11.5f, 10.5f, 64.0f, true},   // below the map
        {12.5f, 10.5f, 30.9f, true},
        {12.5f, 10.5f, -0.5f, false},  // above the map
        {-0.01f, 10, 30, true},        // beside the map
        {512, 10, 30, true},
        {10, 512, 30, true},
        {NAN, 10, 30, true},
        {10, 10, NAN, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(player_body_clip(&f.world, c.x, c.y, c.z), c.blocked) << c.x << " " << c.y << " " << c.z;
}

TEST(PlayerPhysics, StandingUpUnderALowCeilingStaysCrouched) {
    Fixture f;
    f.ground();
    PlayerBody low = standing(100, 100);
    low.keys = KEY_BIT_CROUCH;
    low.position[2] += 0.9f;
    PlayerBody open = low;
    // The crouched position is 58.64, clear of layer 57, which spans 57 to 58. Standing up would
    // raise it by 0.9 to 57.74, inside that layer.
    f.box(99, 99, 57, 101, 101, 57); // a ceiling just above the crouched head
    EXPECT_FALSE(player_body_uncrouch(&low, &f.world));
    open.position[0] = open.position[1] = 200;
    float before = open.position[2];
    EXPECT_TRUE(player_body_uncrouch(&open, &f.world));
    EXPECT_FLOAT_EQ(open.position[2], before - 0.9f);
}

TEST(PlayerPhysics, TheSameStartGivesTheSameResultEveryRun) {
    Fixture f;
    f.ground();
    f.box(120, 90, 57, 130, 110, 59);
    auto simulate = [&]() {
        PlayerBody b = standing(100, 100);
        b.orientation[0] = 0.8f;
        b.orientation[1] = 0.6f;
        float clock = 0;
        for (int i = 0; i < 600; i++) {
            // The keys change every 50 steps and a jump is asked for every 97, so jumps fall at
            // shifting points of the key pattern.
            b.keys = (uint8_t)((i / 50) % 2 ? KEY_BIT_FORWARD | KEY_BIT_RIGHT : KEY_BIT_FORWARD);
            if (i % 97 == 0)
                b.jump = 1;
            player_body_move(&b, &f.world, DT, clock += DT);
        }
        return b;
    };
    PlayerBody a = simulate(), b = simulate();
    // Compares bytes, which is stricter than comparing floats: even 0 and -0 would differ.
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
    EXPECT_GT(a.position[0], 110); // it did go somewhere
}

// The client's own step, on the client's map store.
class ClientPlayers : public ::testing::Test {
protected:
    // The tests below use players 3 to 6, so none of them is the local player.
    void SetUp() override {
        map_init();
        players_reset();
        local_player_id = 0;
    }
};

TEST_F(ClientPlayers, ANetworkPositionThatIsNotANumberLeavesThePlayerWhereItWas) {
    Player* p = &players[3];
    p->connected = p->alive = 1;
    p->position[0] = 100;
    p->position[1] = 3;
    p->position[2] = 100;
    p->orientation[0] = 1;
    player_move(p, DT);
    float kept[3];
    memcpy(kept, p->position, sizeof kept);
    // Client positions have the height in the middle, pointing up. The last row is finite, so a
    // test for NaN and infinity alone would let it through.
    const float bad[][3] = {{NAN, 3, 100}, {INFINITY, 3, 100}, {100, -INFINITY, 100}, {1e30f, 3, -1e30f}};
    for (const auto& v : bad) {
        memcpy(p->position, v, sizeof v);
        p->velocity[0] = NAN;
        p->orientation[1] = NAN;
        player_move(p, DT);
        player_smooth(DT);
        for (int a = 0; a < 3; a++) {
            EXPECT_TRUE(std::isfinite(p->position[a]));
            EXPECT_TRUE(std::isfinite(p->velocity[a]));
            EXPECT_TRUE(std::isfinite(p->orientation[a]));
            EXPECT_TRUE(std::isfinite(p->orientation_smooth[a]));
        }
        EXPECT_NEAR(p->position[0], kept[0], 0.5f);
        EXPECT_NEAR(p->position[2], kept[2], 0.5f);
    }
    // Far off the map but a number: the step runs and the edge holds it.
    p->position[0] = -50;
    player_move(p, DT);
    EXPECT_TRUE(std::isfinite(p->position[0]));
}

TEST_F(ClientPlayers, AFacingLongerThanOneDoesNotSpeedUpTheWalk) {
    auto walk = [](float length) {
        Player* p = &players[6];
        // Both walks use the same player slot; without the reset the second would start with the
        // speed of the first.
        player_reset(p);
        p->connected = p->alive = 1;
        p->position[0] = 100;
        p->position[1] = 1.25f;
        p->position[2] = 100;
        for (int i = 0; i < 300; i++) {
            p->orientation[0] = length; // as each world update would leave it
            p->orientation[1] = p->orientation[2] = 0;
            p->input_keys = KEY_BIT_FORWARD;
            player_move(p, DT);
        }
        return std::hypot(p->velocity[0], p->velocity[2]);
    };
    EXPECT_NEAR(walk(3.0f), walk(1.0f), 1e-4f);
    // One sixth is two thirds of the 0.25 that a walk reaches on the flat fixture ground.
    EXPECT_NEAR(walk(1.0f), 1.0f / 6.0f, 0.01f); // on the bottom layer: wading
}

TEST_F(ClientPlayers, ADeadBodyOffTheMapComesToRest) {
    Player* p = &players[4];
    p->connected = 1;
    p->alive = 0;
    p->position[0] = -5;
    p->position[1] = 30;
    p->position[2] = 100;
    for (int i = 0; i < 600; i++)
        player_move(p, DT);
    // After ten seconds the body must be within 5 blocks below its starting height and almost
    // still; one in free fall would fail both checks.
    EXPECT_GT(p->position[1], 25);
    EXPECT_LT(fabsf(p->velocity[1]), 0.05f);
}

TEST_F(ClientPlayers, ADeadBodyFallsOntoTheGroundAndBounces) {
    Player* p = &players[5];
    p->connected = 1;
    p->alive = 0;
    p->position[0] = 100;
    p->position[1] = 10;
    p->position[2] = 100;
    for (int i = 0; i < 600; i++)
        player_move(p, DT);
    // The bottom layer's top is at height 1, so the bounds mean resting on it, neither sunk in nor
    // still bouncing high.
    EXPECT_GT(p->position[1], 0.9f); // the bottom layer is solid
    EXPECT_LT(p->position[1], 2.0f);
}

} // namespace
