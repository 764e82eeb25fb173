// The loop's clock (fixed and frame steps, the catch-up bound, the frame
// cap) and the screenshot's file name (main.h).
#include "frame_pace.h"
#include "main.h"

#include "harness.h"
#include "base/system.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <string>

namespace {

int fixed_steps, frame_steps;
float last_frame_step;

TEST(MainClock, SlowFrameReplaysInSteps) {
    MainClock clock {};
    fixed_steps = frame_steps = 0;
    main_clock_steps(&clock, 0.055, [](float s) { fixed_steps++; EXPECT_EQ(s, FIXED_STEP_FLOAT); },
                     [](float s) { frame_steps++; last_frame_step = s; });
    EXPECT_EQ(fixed_steps, 3);
    EXPECT_EQ(frame_steps, 3);
    EXPECT_FLOAT_EQ(last_frame_step, (float)(1.0 / 60.0));
    EXPECT_NEAR(clock.fixed_accumulator, 0.005, 1e-9);
    EXPECT_NEAR(clock.frame_accumulator, 0.005, 1e-9);
}

TEST(MainClock, ZeroStepNeitherSpinsNorDivides) {
    MainClock clock {0.0, 0.01, 0.01};
    fixed_steps = frame_steps = 0;
    main_clock_steps(&clock, 0.0, [](float) { fixed_steps++; }, [](float) { frame_steps++; });
    EXPECT_EQ(fixed_steps, 0);
    EXPECT_EQ(frame_steps, 0);
    EXPECT_EQ(main_frame_rate(0.0, 57), 57);
    EXPECT_EQ(main_frame_rate(0.016, 57), 62);
    // A fast frame runs frame steps of its own length, as many as the
    // accumulated time holds (0.01 left plus 0.004: three), and no fixed step.
    main_clock_steps(&clock, 0.004, [](float) { fixed_steps++; }, [](float) { frame_steps++; });
    EXPECT_EQ(fixed_steps, 0);
    EXPECT_EQ(frame_steps, 3); // 0.014 accumulated, steps of 0.004
}

// vsync above 1 caps the frame rate by sleeping out the rest of 1 / vsync;
// 0 and 1 are swap intervals and never sleep.
TEST(FramePace, ACapInFramesASecondSleepsOutTheRestOfTheFrame) {
    struct Case {
        int vsync;
        double spent, wait;
    };
    const Case cases[] = {
        {60, 0.005, 1.0 / 60 - 0.005}, {60, 0.0, 1.0 / 60}, {60, 0.02, 0.0}, {60, 1.0 / 60, 0.0},
        {2, 0.1, 0.4},                 {1, 0.0, 0.0},       {0, 0.0, 0.0},   {-5, 0.0, 0.0},
    };
    FramePace pace {};
    for (const Case& c : cases)
        EXPECT_NEAR(frame_pace_wait(frame_pace_budget(&pace, c.vsync, 0, 60, false), c.spent), c.wait, 1e-12)
            << c.vsync << " " << c.spent;
}

// A display that ignores the swap interval: frames of 4 ms with V-Sync on
// get paced to the refresh rate (or max_fps), menus always, and a game with
// V-Sync off or swaps that wait never.
TEST(FramePace, MenusAndSwapsThatDoNotWaitArePacedToTheDisplay) {
    auto paced = [](double frame, int frames) {
        FramePace pace {};
        for (int i = 0; i < frames; i++)
            frame_pace_sample(&pace, frame);
        return pace;
    };
    FramePace fast = paced(0.004, FramePace::SAMPLES), waiting = paced(1.0 / 60, FramePace::SAMPLES),
              young = paced(0.004, FramePace::SAMPLES - 1);
    struct Case {
        const FramePace* pace;
        int vsync, max_fps, refresh;
        bool menu;
        double budget;
    };
    const Case cases[] = {
        {&fast, 1, 0, 60, false, 1.0 / 60},     // V-Sync asked for, not honoured
        {&fast, 1, 0, 0, false, 1.0 / 60},      // refresh rate unknown: 60
        {&fast, 1, 144, 60, false, 1.0 / 144},  // the player's own cap
        {&waiting, 1, 0, 60, false, 0.0},       // the swaps wait: nothing to add
        {&young, 1, 0, 60, false, 0.0},         // too few frames to tell
        {&fast, 0, 0, 60, false, 0.0},          // V-Sync off in a game: as fast as it goes
        {&fast, 0, 0, 75, true, 1.0 / 75},      // a menu: the display's rate
        {&waiting, 0, 30, 60, true, 1.0 / 30},  // a menu with a cap of its own
        {&fast, 120, 30, 60, true, 1.0 / 120},  // vsync above 1 is a cap everywhere
    };
    for (const Case& c : cases)
        EXPECT_NEAR(frame_pace_budget(c.pace, c.vsync, c.max_fps, c.refresh, c.menu), c.budget, 1e-12)
            << c.vsync << " " << c.max_fps << " " << c.refresh << " " << c.menu;
}

} // namespace

namespace {

TEST(Screenshot, TwoInOneSecondGetTheirOwnFilesAndNoneIsReplaced) {
    harness::set_env("TZ", "UTC"); // 1700000000 is 2023-11-14 22:13:20 there
    tzset();
    harness::RunFolder run {"", false};
    std::string folder = run.file("shots");
    ASSERT_TRUE(system_make_dir(folder.c_str()));
    ASSERT_TRUE(harness::write_file(folder + "/2023-11-14_22-13-20.png", "the player's own"));
    std::vector<std::string> names;
    for (int i = 0; i < 3; i++) {
        char name[256];
        FILE* f = main_screenshot_create(folder.c_str(), 1700000000, name, sizeof name);
        ASSERT_NE(f, nullptr);
        fputs("shot", f);
        fclose(f);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string> {folder + "/2023-11-14_22-13-20-2.png",
                                                folder + "/2023-11-14_22-13-20-3.png",
                                                folder + "/2023-11-14_22-13-20-4.png"}));
    EXPECT_EQ(harness::read_file(folder + "/2023-11-14_22-13-20.png"), "the player's own");
    char name[256];
    FILE* f = main_screenshot_create(folder.c_str(), 1700000001, name, sizeof name);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(std::string(name), folder + "/2023-11-14_22-13-21.png");
    EXPECT_EQ(main_screenshot_create(run.file("missing").c_str(), 1, name, sizeof name), nullptr);
}

int stall_fixed, stall_frames;

TEST(MainLoop, ALongStallCatchesUpABoundedNumberOfSteps) {
    MainClock clock {};
    stall_fixed = stall_frames = 0;
    main_clock_steps(&clock, 30.0, [](float) { stall_fixed++; }, [](float) { stall_frames++; });
    EXPECT_EQ(stall_fixed, 15);
    EXPECT_EQ(stall_frames, 15);
    // The next ordinary frame runs at the ordinary rate again.
    stall_fixed = 0;
    main_clock_steps(&clock, 1.0 / 60.0, [](float) { stall_fixed++; }, nullptr);
    EXPECT_LE(stall_fixed, 2);
}

} // namespace
