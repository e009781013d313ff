// The server-logic fuzz script (fuzz/ServerScript.h) run with seeded random scripts and the
// saved corpus: fake connections, every operation, disconnects, rejoins, slow readers and time
// steps, with the server's invariants checked after every step. The libFuzzer target
// fuzz_server_logic explores further; this keeps the found cases and a quick sweep in CI.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/core/Log.h"
#include "fuzz/ServerScript.h"

namespace {
std::vector<uint8_t> RandomScript(std::mt19937& rng, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    // Most steps need connected peers that said hello: start most scripts that way.
    for (size_t i = 0; i + 6 < size && i < 48; i += 6) {
        const uint8_t start[] = {0, static_cast<uint8_t>(i / 6), static_cast<uint8_t>(i), 4, static_cast<uint8_t>(i / 6), 0};
        std::copy(std::begin(start), std::end(start), bytes.begin() + static_cast<long>(i));
    }
    return bytes;
}
}  // namespace

TEST(ServerLogic, RandomScriptsKeepEveryInvariant) {
    LogCapture quiet;
    std::mt19937 rng(12345);
    size_t joins = 0;
    for (int i = 0; i < 2000; ++i) {
        auto script = RandomScript(rng, 200 + rng() % 1200);
        fuzzing::ScriptResult r = fuzzing::RunServerScript(script.data(), script.size());
        ASSERT_EQ(r.failure, "") << "script " << i << " after " << r.steps << " steps";
        joins += r.joins;
    }
    EXPECT_GT(joins, 1000u);  // the scripts reach the rooms, not only the refusals before them
}

TEST(ServerLogic, TheSavedCorpusKeepsEveryInvariant) {
    LogCapture quiet;
    std::filesystem::path dir = std::filesystem::path(RACER_SOURCE_DIR) / "fuzz/corpus/server";
    int n = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream f(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        fuzzing::ScriptResult r = fuzzing::RunServerScript(bytes.data(), bytes.size());
        EXPECT_EQ(r.failure, "") << entry.path();
        ++n;
    }
    EXPECT_GT(n, 0);
}
