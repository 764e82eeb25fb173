// Replay figures: what recording costs per message (a frame receives a few),
// and how fast playback hands records to the handlers.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "net/network.h"
#include "game/replay.h"

namespace {

// Recording into a scratch folder; the file grows as the benchmark runs.
struct Scratch {
    Scratch() {
        char dir[] = "/tmp/cragmoor-bench-replay-XXXXXX";
        path = mkdtemp(dir);
        getcwd(home, sizeof home);
        chdir(path.c_str());
        log_set_level(LOG_WARN);
    }
    ~Scratch() {
        replay_record_stop();
        chdir(home);
        std::string cmd = "rm -rf '" + path + "'";
        (void)system(cmd.c_str());
    }
    std::string path;
    char home[4096];
};

void BM_RecordMessage(benchmark::State& state) {
    Scratch scratch;
    replay_record_start("bench", 3, 0);
    std::vector<uint8_t> message((size_t)state.range(0), 0x5A);
    message[0] = 2; // a world update
    int64_t sent = 0;
    for (auto _ : state) {
        sent++; // ten messages a frame at 60 frames a second
        replay_record_message(message.data(), (int)message.size(), sent * 5 / 3);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)message.size());
    replay_record_stop();
}
// A world update of 32 players (801 bytes), a chat line, a map piece.
BENCHMARK(BM_RecordMessage)->Arg(801)->Arg(40)->Arg(8193);

bool noop_handler(const uint8_t*, int) {
    return true;
}

void BM_PlaybackDispatch(benchmark::State& state) {
    std::vector<uint8_t> file = {1, 3};
    const int records = 6000; // ten minutes at ten updates a second
    for (int i = 0; i < records; i++) {
        float t = i * 0.1f;
        uint8_t header[REPLAY_RECORD_HEADER_SIZE];
        replay_encode_record_header(header, t, 801);
        file.insert(file.end(), header, header + sizeof header);
        std::vector<uint8_t> m(801, 0);
        m[0] = 250;
        file.insert(file.end(), m.begin(), m.end());
    }
    network_handlers[250] = noop_handler;
    log_set_level(LOG_WARN);
    for (auto _ : state) {
        replay_open_bytes(file.data(), file.size());
        replay_seek(1e9);
        replay_close();
    }
    state.SetItemsProcessed((int64_t)state.iterations() * records);
}
BENCHMARK(BM_PlaybackDispatch)->Unit(benchmark::kMillisecond);

// Opening a file of a million one-byte messages: with an id no handler
// reads (all dropped) or a readable one (all kept). The counters give the
// heap held while the replay is open per byte of the file, and the time of
// the first update.
void BM_OpenMillionRecords(benchmark::State& state) {
    const bool readable = state.range(0) != 0;
    const size_t records = 1000000;
    std::vector<uint8_t> file = {1, 3};
    file.reserve(2 + records * 7);
    for (size_t i = 0; i < records; i++) {
        uint8_t header[REPLAY_RECORD_HEADER_SIZE];
        replay_encode_record_header(header, (float)i * 0.001f, 1);
        file.insert(file.end(), header, header + sizeof header);
        file.push_back(readable ? 250 : 251);
    }
    network_handlers[250] = noop_handler;
    network_handlers[251] = nullptr;
    log_set_level(LOG_WARN);
    double held = 0.0, update_ms = 0.0;
    for (auto _ : state) {
        size_t before = mallinfo2().uordblks;
        replay_open_bytes(file.data(), file.size());
        held = (double)(mallinfo2().uordblks - before) / (double)file.size();
        auto start = std::chrono::steady_clock::now();
        replay_update(1.0);
        update_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        replay_close();
    }
    state.counters["heap_per_file_byte"] = held;
    state.counters["first_update_ms"] = update_ms;
}
BENCHMARK(BM_OpenMillionRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
