// The practice server's bots, on small fixture worlds and the generated map,
// run faster than real time through the server's own game steps: they see
// and shoot through the server's hit rules, find their way over steps, gaps
// and walls, and take the intel home in a game of bots alone.
#include "server_bots.h"
#include "server_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <unistd.h>

namespace {

constexpr int GROUND = 40; // the fixture's floor depth: 24 layers of ground below it

// Every column solid from the floor down.
void flat_world(MapgenWorld* w) {
    uint64_t col = ~0ull << GROUND;
    for (auto& c : w->solid) c = col;
}

void fill(MapgenWorld* w, int x0, int x1, int y0, int y1, int z0, int z1, bool solid) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            for (int z = z0; z <= z1; z++) {
                uint64_t bit = 1ull << z;
                uint64_t& c = w->solid[(size_t)x + 512 * (size_t)y];
                c = solid ? c | bit : c & ~bit;
            }
}

// A standing body's eye over a floor cell.
Vec3 standing(int x, int y, int floor = GROUND) { return Vec3{x + 0.5f, y + 0.5f, floor - 2.25f}; }

struct Bots : ::testing::Test {
    Server* server = nullptr;
    std::string path;

    void start(int skill, int mode = SERVER_MODE_CTF, bool generated = false) {
        ServerOptions o;
        o.port = 0;
        o.bot_skill = skill;
        o.mode = mode;
        o.respawn_seconds = 3;
        if (!generated) {
            MapgenWorld w;
            flat_world(&w);
            std::vector<uint8_t> bytes = mapgen_write_vxl(w);
            char name[] = "/tmp/cragmoor_bots_mapXXXXXX";
            int fd = mkstemp(name);
            ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
            close(fd);
            path = o.map_file = name;
        }
        server = server_create(o);
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override {
        server_destroy(server);
        if (!path.empty()) unlink(path.c_str());
    }
    MapgenWorld& world() { return *server->map.world; }
    Player& player(int id) { return server->players[id]; }

    // A person in the game without a client: stands where it is put.
    int add_person(int team, Vec3 at) {
        int id = game_free_slot(server);
        Player& p = server->players[id];
        p = Player();
        p.used = true;
        EXPECT_TRUE(game_join(server, id, team, 0, "Person", Rgb{}));
        place(id, at);
        return id;
    }
    int add_bot(Vec3 at) {
        int before = game_free_slot(server);
        EXPECT_EQ(bots_add(server, 1), 1);
        place(before, at);
        return before;
    }
    void place(int id, Vec3 at) {
        player(id).position = at;
        physics_spawn(server, id);
        bots_spawned(server, id);
    }
    void face(int id, float yaw) {
        player(id).ai.yaw = yaw;
        player(id).orientation = Vec3{std::cos(yaw), std::sin(yaw), 0};
    }
    // Runs the game for up to `seconds` of its own time; true once done.
    bool run_until(double seconds, const std::function<bool()>& done) {
        for (double t = 0; t < seconds; t += SERVER_TICK) {
            server_advance(server, SERVER_TICK);
            if (done()) return true;
        }
        return false;
    }
};

TEST_F(Bots, SeeTurnAndShootThroughTheHitRules) {
    start(2);
    int person = add_person(0, standing(200, 256));
    int bot = add_bot(standing(225, 245));
    ASSERT_EQ(player(bot).team, 1);
    face(bot, (float)M_PI * 0.85f); // the person is in view but not ahead
    float yaw_before = player(bot).ai.yaw;
    EXPECT_TRUE(bot_sees(server, bot, person));
    int lowest = 100;
    bool killed = run_until(10, [&] {
        lowest = std::min(lowest, player(person).health);
        return !player(person).alive;
    });
    float to_person = std::atan2(256.0f - 245.0f, 200.0f - 225.0f);
    EXPECT_NE(player(bot).ai.yaw, yaw_before);
    EXPECT_LT(std::fabs(std::remainder(player(bot).ai.yaw - to_person, 2 * (float)M_PI)), 0.3f);
    EXPECT_LT(lowest, 100) << "the person's health dropped through the server's hits";
    EXPECT_TRUE(killed) << "a hard bot kills a person standing in the open";
    EXPECT_EQ(player(person).last_killer, bot);
    EXPECT_EQ(player(bot).kills, 1u);
}

// Duels at 30 blocks on open ground against one bot: a scripted person that
// turns to the bot at once (after a reaction of 0.3 s), aims at its torso
// with an error of 0.02 rad and fires the rifle once a fire delay, its hits
// judged by the same server rules. The person's wins out of ten.
int person_wins(Bots& t, int skill_duels) {
    int wins = 0;
    for (int duel = 0; duel < skill_duels; duel++) {
        int person = 0, bot = 1;
        game_spawn(t.server, person);
        game_spawn(t.server, bot);
        t.place(person, standing(200, 256));
        t.place(bot, standing(230, 250 + duel));
        t.face(bot, (float)M_PI);
        t.face(person, 0);
        double start = server_now(t.server), next_shot = start + 0.3;
        bool pressed = false;
        t.run_until(20, [&] {
            Player& p = t.player(person);
            const Player& b = t.player(bot);
            if (!p.alive || !b.alive) return true;
            double now = server_now(t.server);
            Vec3 to{b.position.x - p.position.x, b.position.y - p.position.y, b.position.z + 0.8f - p.position.z};
            float yaw = std::atan2(to.y, to.x) + (float)bot_normal(t.server, 0.02);
            float pitch = std::atan2(to.z, std::hypot(to.x, to.y)) + (float)bot_normal(t.server, 0.02);
            p.orientation = Vec3{std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch)};
            if (now < next_shot) return false;
            if (!pressed) {
                ClientMessage fire;
                fire.id = PROTO_WEAPON_INPUT;
                fire.player = (uint8_t)person;
                fire.fire = 1;
                bot_send(t.server, person, fire);
                pressed = true;
            }
            next_shot += 0.5;
            int type = 0;
            if (bot_shot(t.server, person, p.orientation, 128, &type) == bot) {
                ClientMessage hit;
                hit.id = PROTO_HIT;
                hit.player = (uint8_t)bot;
                hit.hit_type = (uint8_t)type;
                bot_send(t.server, person, hit);
            }
            return false;
        });
        wins += t.player(person).alive && !t.player(bot).alive;
        ClientMessage release;
        release.id = PROTO_WEAPON_INPUT;
        release.player = (uint8_t)person;
        bot_send(t.server, person, release);
    }
    return wins;
}

TEST_F(Bots, AtEasyAScriptedPersonWinsMostDuelsAndFewerAtHard) {
    int wins[3];
    for (int skill = 0; skill < 3; skill++) {
        start(skill);
        add_person(0, standing(200, 256));
        add_bot(standing(230, 256));
        wins[skill] = person_wins(*this, 10);
        printf("%s: the person won %d duels of 10\n", bot_skill(server).name, wins[skill]);
        server_destroy(server);
        server = nullptr;
        unlink(path.c_str());
        path.clear();
    }
    EXPECT_GT(wins[0], 5) << "easy: out of ten";
    EXPECT_LT(wins[2], wins[0]) << "hard bots win more duels than easy ones";
}

TEST_F(Bots, SwingTheSpadeCloseUpAndThrowGrenadesAtAGroup) {
    start(2);
    int person = add_person(0, standing(200, 256));
    int bot = add_bot(standing(202, 256));
    face(bot, (float)M_PI);
    EXPECT_TRUE(run_until(10, [&] { return !player(person).alive; }));
    EXPECT_EQ(player(person).last_kill_type, KILL_SPADE);

    // A defender by its intel, a group of three 18 blocks off: a grenade
    // flies at them.
    server_destroy(server);
    server = nullptr;
    unlink(path.c_str());
    path.clear();
    start(2);
    int group[3];
    for (int k = 0; k < 3; k++) group[k] = add_person(0, standing(422, 255 + k));
    bot = add_bot(standing(440, 256)); // the second team's intel lies at 440, 256
    player(bot).ai.role = BOT_DEFEND;
    face(bot, (float)M_PI);
    bool thrown = run_until(30, [&] {
        for (int id : group) player(id).health = 1 << 20; // they stand their ground
        return player(bot).grenades < START_GRENADES;
    });
    EXPECT_TRUE(thrown);
}

TEST_F(Bots, ABuriedBotDigsOutOrStartsOver) {
    start(1);
    int bot = add_bot(standing(100, 256));
    Vec3 buried = player(bot).position;
    fill(&world(), 97, 103, 253, 259, GROUND - 6, GROUND - 1, true); // over its head and all round
    bool out = run_until(15, [&] {
        Vec3 at = player(bot).position;
        return std::hypot(at.x - buried.x, at.y - buried.y) > 3;
    });
    EXPECT_TRUE(out) << "still at " << player(bot).position.x << ", " << player(bot).position.y;
}

TEST_F(Bots, DoNotSeeThroughWallsOrBehindThemselves) {
    start(2);
    int person = add_person(0, standing(200, 256));
    int bot = add_bot(standing(225, 256));
    face(bot, (float)M_PI);
    EXPECT_TRUE(bot_sees(server, bot, person));
    face(bot, 0); // its back to the person
    EXPECT_FALSE(bot_sees(server, bot, person));
    face(bot, (float)M_PI);
    // A wall between them, too long to walk around in the time given.
    fill(&world(), 212, 212, 150, 362, GROUND - 6, GROUND - 1, true);
    EXPECT_FALSE(bot_sees(server, bot, person));
    run_until(4, [] { return false; });
    EXPECT_EQ(player(person).health, 100);
    EXPECT_EQ(player(bot).ai.target, -1);
}

TEST_F(Bots, FindTheirWayOverStepsGapsAndWalls) {
    enum { WALK, BUILD, DIG };
    struct Case {
        const char* what;
        std::function<void(MapgenWorld*)> shape;
        int goal_floor;
        int way; // what it takes
    };
    const Case cases[] = {
        {"a one-block step", [](MapgenWorld* w) { fill(w, 112, 160, 1, 510, GROUND - 1, GROUND - 1, true); }, GROUND - 1, WALK},
        {"a gap to bridge", [](MapgenWorld* w) { fill(w, 112, 115, 1, 510, GROUND, 61, false); }, GROUND, BUILD},
        {"a wall to dig", [](MapgenWorld* w) { fill(w, 112, 113, 1, 510, GROUND - 12, GROUND - 1, true); }, GROUND, DIG},
        {"a cliff to dig steps into", [](MapgenWorld* w) { fill(w, 112, 160, 1, 510, GROUND - 6, GROUND - 1, true); }, GROUND - 6, DIG},
    };
    for (const Case& c : cases) {
        start(1);
        c.shape(&world());
        int bot = add_bot(standing(100, 256));
        Vec3 goal{130.5f, 256.5f, c.goal_floor - 1.0f};
        IntelState& intel = server->state.intel[1 - player(bot).team];
        intel.position = goal;
        server->intel_home[1 - player(bot).team] = goal;
        bool reached = run_until(120, [&] {
            Vec3 at = player(bot).position;
            return std::hypot(at.x - goal.x, at.y - goal.y) < 3;
        });
        EXPECT_TRUE(reached) << c.what << ": the bot stopped at " << player(bot).position.x << ", "
                             << player(bot).position.y << ", " << player(bot).position.z;
        uint64_t changes = server->block_seq;
        if (c.way == WALK) {
            EXPECT_EQ(changes, 0u) << c.what;
        } else if (c.way == BUILD) {
            EXPECT_LT(player(bot).blocks, START_BLOCKS) << c.what;
        } else {
            EXPECT_GT(changes, 0u) << c.what;
        }
        server_destroy(server);
        server = nullptr;
        unlink(path.c_str());
        path.clear();
    }
}

// Eight easy bots on the generated map (bases about 400 blocks apart over
// cliffs and water): someone takes an intel home within twenty minutes of
// game time (about a minute of the test's). At easy a fight lasts long
// enough for a carrier to get away; harder bots defend well enough that a
// capture can take longer than that.
TEST_F(Bots, ABotsOnlyGameCapturesTheIntel) {
    start(0, SERVER_MODE_CTF, true);
    bots_add(server, 8);
    bool taken = false;
    bool captured = run_until(20 * 60, [&] {
        taken = taken || server->state.intel[0].held || server->state.intel[1].held;
        return server->state.score[0] + server->state.score[1] > 0;
    });
    EXPECT_TRUE(taken);
    EXPECT_TRUE(captured) << "within twenty minutes of play";
    for (const Player& p : server->players)
        if (p.used) {
            EXPECT_GE(p.position.x, 0.0f);
            EXPECT_LT(p.position.x, 512.0f);
            EXPECT_GE(p.position.y, 0.0f);
            EXPECT_LT(p.position.y, 512.0f);
        }
}

TEST_F(Bots, TakeTheTerritoriesTheirTeamDoesNotHold) {
    start(1, SERVER_MODE_TC);
    bots_add(server, 2);
    auto held = [&](int team) {
        int n = 0;
        for (int i = 0; i < server->state.territory_count; i++) n += server->territories[i].t.team == team;
        return n;
    };
    int before[2] = {held(0), held(1)};
    bool gained = run_until(5 * 60, [&] { return held(0) > before[0] && held(1) > before[1]; });
    EXPECT_TRUE(gained) << "each side took a territory it did not hold";
}

TEST_F(Bots, JoinTheSmallerTeamAndMakeRoom) {
    start(1);
    bots_add(server, 5);
    int count[2] = {0, 0};
    for (const Player& p : server->players)
        if (p.used) count[p.team]++;
    EXPECT_EQ(count[0], 3);
    EXPECT_EQ(count[1], 2);
    // People join team 0 until the teams are two apart: a bot moves over.
    add_person(0, standing(100, 256));
    add_person(0, standing(101, 256));
    run_until(8, [] { return false; });
    count[0] = count[1] = 0;
    for (const Player& p : server->players)
        if (p.used && p.joined) count[p.team]++;
    EXPECT_LE(std::abs(count[0] - count[1]), 1);
    // A full server: a bot gives its slot to a newcomer.
    int used = 0;
    for (const Player& p : server->players) used += p.used;
    int room = bots_make_room(server);
    EXPECT_GE(room, 0);
    int after = 0;
    for (const Player& p : server->players) after += p.used;
    EXPECT_EQ(after, used - 1);
}

} // namespace
