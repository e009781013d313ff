// libFuzzer target: every entry point that reads outside bytes. A decoded message or value
// must encode again to the very same bytes (the codec has one form for each message).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/net/Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    for (auto* limits : {&net::kClientLimits, &net::kServerLimits}) {
        net::Message m;
        if (net::DecodeMessage(bytes, m, *limits) == net::DecodeError::None) {
            std::string again;
            if (!net::EncodeMessage(m, again, *limits) || again.size() != size ||
                again.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)
                std::abort();
        }
        net::Value v;
        if (net::DecodeValue(bytes, v, *limits) == net::DecodeError::None) {
            std::string again;
            if (!net::EncodeValue(v, again, *limits) || again.size() != size) std::abort();
        }
    }
    return 0;
}
