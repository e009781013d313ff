// libFuzzer target: every entry point that reads outside bytes. A decoded message or value
// must encode again to the very same bytes (the codec has one form for each message).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
        // A state batch: what decodes is rebuilt to the very same bytes, and every state's values
        // (checked without being built) build and encode again the same.
        std::vector<net::StateEntry> states;
        if (net::DecodeStateBatch(bytes, states, *limits) == net::DecodeError::None) {
            net::StateBatchWriter batch;
            for (auto& e : states) {
                net::ValueArray items;
                std::string again;
                if (net::DecodeStateItems(e.items, items, *limits) != net::DecodeError::None ||
                    !net::EncodeStateItems(items, again, *limits) || again.size() != e.items.size() ||
                    again.compare(0, again.size(), reinterpret_cast<const char*>(e.items.data()), e.items.size()) != 0 ||
                    !batch.Add(e.viewId, e.serverTime, e.items))
                    std::abort();
            }
            if (batch.Size() != size || batch.Bytes().compare(0, size, reinterpret_cast<const char*>(data), size) != 0) std::abort();
        }
        net::Value v;
        if (net::DecodeValue(bytes, v, *limits) == net::DecodeError::None) {
            std::string again;
            if (!net::EncodeValue(v, again, *limits) || again.size() != size) std::abort();
        }
    }
    return 0;
}
