// Particles and tracers: motion, bounces, expiry and the rings; tracer flight
// and impacts against a fixture wall.
#include <gtest/gtest.h>

#include <cmath>

#include "render/camera.h"
#include "world/map.h"
#include "render/particle.h"
#include "game/game_hooks.h"
#include "game/weapon.h"
#include "game/player.h"
#include "render/tracer.h"

namespace {

double now = 0; // seconds
int64_t test_clock() { return std::llround(now * 1000.0); }

Particle* particle_at(int i) { return const_cast<Particle*>(particle_get(i)); }

class Effects : public ::testing::Test {
protected:
    void SetUp() override {
        static bool created = false;
        if (!created) {
            map_init();
            particle_init();
            tracer_init();
            GameHooks hooks {}; // the players' cases reach the ring as the program's root wires them
            hooks.casing = particle_add_casing_at;
            game_set_hooks(hooks);
            created = true;
        }
        map_load_vxl(nullptr, 0); // air above the bottom layer
        particle_clock = test_clock;
        tracer_clock = test_clock;
        now = 0;
        particle_clear();
        tracer_clear();
        players_reset();
    }
    // Frame steps of 1/60 s with the clock running.
    static void run(float seconds) {
        for (int i = 0; i < (int)lroundf(seconds * 60); i++) {
            now += 1.0f / 60;
            particles_step(1.0f / 60);
            tracers_step(1.0f / 60);
        }
    }
};

TEST_F(Effects, AParticleFallsAndBouncesOffTheFloor) {
    particle_add_debris(0xFF, 100.5f, 4.0f, 100.5f, 0, 1, 1, 0.2f, 0.2f);
    Particle* p = particle_at(0);
    ASSERT_NE(p, nullptr);
    float lowest = p->y;
    int bounces = 0;
    for (int i = 0; i < 120; i++) { // the clock stands still: it never expires
        float vy = p->vy;
        particles_step(1.0f / 60);
        bounces += vy < 0 && p->vy > 0;
        lowest = std::min(lowest, p->y);
    }
    EXPECT_GE(bounces, 2);
    EXPECT_GE(lowest, 1.0f) << "never inside the floor";
    EXPECT_LT(p->y, 1.5f) << "each bounce lower than the last";
}

TEST_F(Effects, SmallVerticalSpeedOnTheFloorBecomesZero) {
    particle_add_debris(0xFF, 100.5f, 1.001f, 100.5f, 0, 1, 1, 0.2f, 0.2f);
    Particle* p = particle_at(0);
    p->vy = -0.15f;
    particles_step(1.0f / 60); // hits the floor: -0.6 x, damped, below 0.1
    EXPECT_EQ(p->vy, 0.0f);
    EXPECT_FLOAT_EQ(p->y, 1.001f);
}

TEST_F(Effects, TheRingDropsTheOldestWhenFull) {
    for (int i = 0; i < PARTICLE_CAPACITY - 1; i++)
        particle_add_debris((uint32_t)i, 10, 10, 10, 1, 1, 1, 0.1f, 0.1f);
    EXPECT_EQ(particle_count(), PARTICLE_CAPACITY - 1);
    EXPECT_EQ(particle_get(0)->color, 0u);
    particle_add_debris(0xABCDEF, 10, 10, 10, 1, 1, 1, 0.1f, 0.1f); // the 8192nd
    EXPECT_EQ(particle_count(), PARTICLE_CAPACITY - 1);
    EXPECT_EQ(particle_get(0)->color, 1u);
    EXPECT_EQ(particle_get(PARTICLE_CAPACITY - 2)->color, 0xABCDEFu);
    // A casing into the full ring drops the oldest too instead of emptying it.
    players[4].weapon = 1;
    particle_add_casing(4);
    EXPECT_EQ(particle_count(), PARTICLE_CAPACITY - 1);
    EXPECT_EQ(particle_get(PARTICLE_CAPACITY - 2)->model, 1);
}

TEST_F(Effects, ExpiryWaitsForTheOldestParticle) {
    particle_add_debris(1, 50, 30, 50, 0, 1, 1, 1.0f, 1.0f);   // lives 2 s (less 0.01)
    particle_add_debris(2, 50, 30, 50, 0, 1, 1, 0.02f, 0.02f); // gone after 1 s
    particle_add_debris(3, 50, 30, 50, 0, 1, 1, 1.0f, 1.0f);
    run(1.5f);
    // The small one expired behind a live one: nobody is dropped, it is not moved.
    ASSERT_EQ(particle_count(), 3);
    EXPECT_EQ(particle_get(0)->color, 1u);
    EXPECT_EQ(particle_get(2)->color, 3u);
    run(0.6f);
    EXPECT_EQ(particle_count(), 0);
}

// Smoke rises and spreads, stops under a roof, outlasts the chips and is gone
// after its time.
TEST_F(Effects, SmokeRisesStopsUnderARoofAndFadesAway) {
    for (int x = 90; x < 111; x++)
        for (int z = 90; z < 111; z++)
            map_set(x, 20, z, 0x808080); // a roof at height 20 over the middle
    particle_add_smoke(0x909090, 100.5f, 5.0f, 100.5f, 16);
    particle_add_debris(0xFF, 60.5f, 5.0f, 60.5f, 0, 1, 1, 1.0f, 1.0f); // a chip, away from it all
    ASSERT_EQ(particle_count(), 17);
    run(2.5f);
    int smoke = 0;
    for (int i = 0; i < particle_count(); i++) {
        const Particle* p = particle_get(i);
        if (p->model != PARTICLE_SMOKE)
            continue;
        smoke++;
        EXPECT_GT(p->y, 6.0f) << "it rises";
        EXPECT_LT(p->y, 20.0f) << "never into the roof";
    }
    EXPECT_EQ(smoke, 16) << "smoke outlasts the chips' two seconds";
    run(PARTICLE_SMOKE_SECONDS - 2.5f + 0.1f);
    EXPECT_EQ(particle_count(), 0);
}

TEST_F(Effects, DirectionsAreUnitVectorsScaledBySpeedAndVertical) {
    particle_add_debris(7, 200, 30, 200, 20, 1.5f, 64, 0.1f, 0.5f);
    ASSERT_EQ(particle_count(), 64);
    for (int i = 0; i < 64; i++) {
        const Particle* p = particle_get(i);
        float vy = p->vy / 1.5f;
        float speed = sqrtf(p->vx * p->vx + vy * vy + p->vz * p->vz);
        EXPECT_NEAR(speed, 20.0f, 1e-3f);
        EXPECT_GE(p->size, 0.1f);
        EXPECT_LE(p->size, 0.5f);
        EXPECT_EQ(p->model, PARTICLE_CUBE);
    }
}

TEST_F(Effects, CasingsComeFromTheEjectionPointOfKnownWeaponsOnly) {
    Player* pl = &players[9];
    pl->weapon = 2;
    pl->casing_origin[0] = 30, pl->casing_origin[1] = 20, pl->casing_origin[2] = 40;
    pl->casing_direction[0] = 1, pl->casing_direction[1] = 0, pl->casing_direction[2] = 0;
    pl->orientation[2] = 1;
    particle_add_casing(9);
    ASSERT_EQ(particle_count(), 1);
    const Particle* c = particle_get(0);
    EXPECT_EQ(c->model, 2);
    EXPECT_EQ(c->x, 30.0f);
    EXPECT_FLOAT_EQ(c->vx, 3.5f);
    EXPECT_FLOAT_EQ(c->size, 0.1f);
    EXPECT_EQ(c->oz, 1.0f);
    pl->weapon = 3; // no such gun: no casing
    particle_add_casing(9);
    particle_add_casing(-1);
    particle_add_casing(256);
    EXPECT_EQ(particle_count(), 1);
    // Under heavy fire the cases on the ground are capped.
    pl->weapon = 1;
    for (int i = 0; i < 1000; i++)
        particle_add_casing(9);
    EXPECT_LT(particle_count(), 1000);
    EXPECT_GE(particle_count(), 100);
}

// A wall of cells x = 20, heights 5 to 15, z 45 to 55.
void build_wall() {
    for (int y = 5; y <= 15; y++)
        for (int z = 45; z <= 55; z++)
            map_set(20, y, z, 0x808080);
}

TEST_F(Effects, ATracerHitsAWallTenBlocksAwayAfterAboutTenThirtySecondsOfASecond) {
    build_wall();
    int impacts = tracer_impact_count();
    tracer_add(0, 9.75f, 10.5f, 50.5f, 1, 0, 0); // starts at x = 10, the wall face at 20
    ASSERT_EQ(tracer_count(), 1);
    EXPECT_EQ(tracer_slot(0)->hit.type, CAMERA_HIT_BLOCK);
    EXPECT_NEAR(tracer_slot(0)->hit.distance, 10.0f, 1e-3f);
    float hit_time = -1;
    for (int i = 0; i < 60 && hit_time < 0; i++) {
        run(1.0f / 60);
        if (tracer_impact_count() > impacts)
            hit_time = now;
    }
    EXPECT_NEAR(hit_time, 10.0f / 32.0f, 2.5f / 60) << "within a couple of frames";
    EXPECT_EQ(tracer_count(), 0);
    EXPECT_NEAR(tracer_slot(0)->position[0], 20.0f, 1.0f);
}

TEST_F(Effects, ATracerThatHitsNothingEndsSilentlyAfterHalfASecond) {
    int impacts = tracer_impact_count();
    tracer_add(1, 256, 30, 256, 0, 1, 0); // up into the sky
    run(0.45f);
    EXPECT_EQ(tracer_count(), 1);
    run(0.1f);
    EXPECT_EQ(tracer_count(), 0);
    EXPECT_EQ(tracer_impact_count(), impacts);
}

TEST_F(Effects, TheShotsOwnHitStopsATracerAtAWallCloserThanItsStart) {
    build_wall();
    // Fired at eight blocks per 1/32 s from one block before the wall: the
    // tracer starts two blocks ahead, past the wall; the shot's hit holds.
    CameraHit hit {};
    hit.type = CAMERA_HIT_BLOCK;
    hit.distance = 1.0f;
    int impacts = tracer_impact_count();
    tracer_add(0, 19.0f, 10.5f, 50.5f, 8, 0, 0, &hit);
    run(2.0f / 60);
    EXPECT_EQ(tracer_impact_count(), impacts + 1);
    EXPECT_EQ(tracer_count(), 0);
}

TEST_F(Effects, TheTracerRingDropsTheOldestWhenFull) {
    for (int i = 0; i < TRACER_CAPACITY + 5; i++)
        tracer_add(i % 3, 256, 30, 256, 0, 1, 0);
    EXPECT_EQ(tracer_count(), TRACER_CAPACITY - 1);
    run(0.6f);
    EXPECT_EQ(tracer_count(), 0);
}

} // namespace
