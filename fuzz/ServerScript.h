#pragma once
// The server-logic fuzz script: bytes read as a sequence of steps against an in-process
// RoomServer with fake connections (connect, disconnect, operations of every kind, raw bytes,
// slow readers, time steps). After every step the server's own invariants are checked, and
// every message it sent must decode and fit the bounds. Used by fuzz_server_logic (libFuzzer)
// and by the server tests, which run seeded random scripts through it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

struct ScriptResult {
    std::string failure;  // empty when every invariant held after every step
    size_t steps = 0;
    size_t messages = 0;  // messages the server sent
    size_t joins = 0;     // rooms created or joined
};

ScriptResult RunServerScript(const uint8_t* data, size_t size);

}  // namespace fuzzing
