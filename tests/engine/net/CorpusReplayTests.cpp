// Replays the fuzz corpus (fuzz/corpus/...) through every decoder, in a binary built with the
// address and undefined-behaviour sanitizers, so that an input that once broke a decoder
// keeps being checked by the normal suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/net/Protocol.h"

namespace fs = std::filesystem;

namespace {
// Reads each regular file of one corpus folder whole into its own string. A missing folder makes
// the directory iterator throw, so the calling test fails and does not pass with nothing replayed.
std::vector<std::string> Inputs(const std::string& folder) {
    std::vector<std::string> out;
    fs::path dir = fs::path(RACER_SOURCE_DIR) / "fuzz" / "corpus" / folder;
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files.push_back(e.path());
    // The directory iterator gives no fixed order; sorting replays the inputs in the same sequence
    // on each run.
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}
// The span borrows the string's bytes, so the string has to outlive every use of it.
std::span<const uint8_t> Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
}  // namespace

TEST(CorpusReplay, MessagesDecodeOrFailCleanlyAndReencodeTheSame) {
    auto inputs = Inputs("message");
    ASSERT_FALSE(inputs.empty());
    int decoded = 0;
    for (auto& bytes : inputs) {
        // Each input runs under both limit sets, so one file can add two to the count.
        for (auto* limits : {&net::kClientLimits, &net::kServerLimits}) {
            net::Message m;
            if (net::DecodeMessage(Span(bytes), m, *limits) != net::DecodeError::None) continue;
            ++decoded;
            std::string again;
            ASSERT_TRUE(net::EncodeMessage(m, again, *limits));
            // Comparing bytes asks more than comparing values: an accepted input must already be
            // in the exact form the encoder writes.
            EXPECT_EQ(again, bytes);
        }
    }
    EXPECT_GT(decoded, 0);  // the corpus holds valid messages, not only broken ones
}

TEST(CorpusReplay, StateBatchesDecodeOrFailCleanlyAndRebuildTheSame) {
    int decoded = 0;
    for (auto& bytes : Inputs("message")) {
        for (auto* limits : {&net::kClientLimits, &net::kServerLimits}) {
            std::vector<net::StateEntry> states;
            // The folder is shared with the test above, so inputs that are not state batches end
            // here.
            if (net::DecodeStateBatch(Span(bytes), states, *limits) != net::DecodeError::None) continue;
            ++decoded;
            net::StateBatchWriter batch;
            for (auto& e : states) {
                net::ValueArray items;
                // The items are decoded only to prove that they can be; the rebuild below copies
                // their encoded bytes.
                EXPECT_EQ(net::DecodeStateItems(e.items, items, *limits), net::DecodeError::None);
                ASSERT_TRUE(batch.Add(e.viewId, e.serverTime, e.items));
            }
            EXPECT_EQ(batch.Bytes(), bytes);
        }
    }
    EXPECT_GT(decoded, 0);
}

TEST(CorpusReplay, ValuesDecodeOrFailCleanly) {
    auto inputs = Inputs("value");
    ASSERT_FALSE(inputs.empty());
    for (auto& bytes : inputs) {
        net::Value v;
        if (net::DecodeValue(Span(bytes), v, net::kServerLimits) != net::DecodeError::None) continue;
        std::string again;
        ASSERT_TRUE(net::EncodeValue(v, again));
        EXPECT_EQ(again, bytes);
    }
}
