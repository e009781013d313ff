// The one encode/decode path of the room service: every value survives a round trip, and
// every malformed or oversized input is refused with a reason instead of read past its end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/Log.h"
#include "engine/net/Protocol.h"

using namespace net;

namespace {

// Views the string's bytes without copying them, so the string must outlive the span. A temporary
// such as bytes.substr(0, n) lasts until the end of the full expression, which is long enough for
// a decode call in the same statement.
std::span<const uint8_t> Span(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Wraps the number 1 in depth arrays, so Nested(2) is [[1]]. The tests use it to sit exactly on
// the depth bound or one past it.
Value Nested(int depth) {
    Value v = 1;
    for (int i = 0; i < depth; ++i) v = Value(ValueArray{v});
    return v;
}

// Mixes a table, a vector and an array of several types, so the tests that cut or compare this
// message pass through many of the value decoders.
Message SampleMessage() {
    Table props;
    props.Set("tn", "Forest");
    props.Set("ir", true);
    props.Set("cci", 3);
    Message m = MakeResponse(OpCode::JoinRoom, ReturnCode::Ok, "fine",
                             {{Param::RoomName, "room-1"},
                              {Param::Properties, props},
                              {Param::Position, ::Vector3{1.5f, -2.0f, 3.0f}},
                              {Param::Data, Value(ValueArray{true, 7, "Bot 1", "Sprinter"})}});
    return m;
}

}  // namespace

TEST(Codec, EveryValueTypeSurvivesARoundTrip) {
    Table t;
    t.Set("b", false);
    t.Set("nested", Value(ValueArray{Value(), 1.25f, Bytes{0, 255}}));
    // Covers the edges as well as the types: null, the smallest 32-bit integer, an empty string
    // and array, text beyond ASCII, and nesting exactly at the server's bound, which must still be
    // accepted.
    const Value cases[] = {
        Value(),
        Value(true),
        Value(int32_t(-2147483647 - 1)),
        Value(-0.5f),
        Value("Gr\xc3\xbc\xc3\x9f" "e"),
        Value(""),
        Value(Bytes{1, 2, 3}),
        Value(::Vector3{1, 2, 3}),
        Value(::Quaternion{0, 0.7071f, 0, 0.7071f}),
        Value(ValueArray{}),
        Value(t),
        Nested(kServerLimits.maxDepth),
    };
    for (const Value& v : cases) {
        std::string bytes;
        ASSERT_TRUE(EncodeValue(v, bytes)) << ToString(v);
        Value back;
        EXPECT_EQ(DecodeValue(Span(bytes), back, kServerLimits), DecodeError::None) << ToString(v);
        EXPECT_EQ(back, v) << ToString(v);
    }
}

TEST(Codec, MessageRoundTripKeepsCodesParametersAndTableOrder) {
    Message m = SampleMessage();
    std::string bytes;
    ASSERT_TRUE(EncodeMessage(m, bytes));
    Message back;
    ASSERT_EQ(DecodeMessage(Span(bytes), back, kServerLimits), DecodeError::None);
    EXPECT_EQ(back.kind, MessageKind::Response);
    EXPECT_EQ(back.code, static_cast<uint8_t>(OpCode::JoinRoom));
    EXPECT_EQ(back.debugMessage, "fine");
    EXPECT_EQ(back.params, m.params);
    // The table must come back in the order in which it was filled, not sorted: tn, ir, cci.
    auto& entries = back.Get(Param::Properties).AsTable()->Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key, "tn");
    EXPECT_EQ(entries[2].key, "cci");
}

TEST(Codec, EveryTruncationOfAValidMessageIsRefused) {
    std::string bytes;
    ASSERT_TRUE(EncodeMessage(SampleMessage(), bytes));
    // Cuts at each length from 0 to one byte short. Any result but None will do, since the reason
    // depends on where the cut falls.
    for (size_t n = 0; n < bytes.size(); ++n) {
        Message out;
        EXPECT_NE(DecodeMessage(Span(bytes.substr(0, n)), out, kServerLimits), DecodeError::None) << n;
    }
}

TEST(Codec, MalformedInputsAreRefusedWithTheirReason) {
    // The length is passed explicitly here and in the cases below because many bodies contain zero
    // bytes, at which a plain C string would end.
    auto op = [](std::string body) { return std::string("\x01\x01\x0e", 3) + body; };  // version, operation, ping
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN cannot be written as a plain value, so its four bytes are copied as they lie in
    // memory. On a little-endian machine they match the low-byte-first order of the other numbers.
    std::string nanBits(4, '\0');
    std::memcpy(nanBits.data(), &nan, 4);
    struct Case {
        const char* name;
        std::string bytes;
        DecodeError expected;
    };
    // A body is a parameter count, then for each parameter a key, a type byte and the value.
    // Lengths and counts inside values take two bytes, low byte first: 01 01 is a string length of
    // 257, and 30 00 is an array of 48 with a single byte left to read. The last case claims 255
    // parameters and is refused for the count itself, although nothing follows it.
    const Case cases[] = {
        {"unknown version", std::string("\x09\x01\x0e\x00", 4), DecodeError::BadKind},
        {"unknown kind", std::string("\x01\x07\x0e\x00", 4), DecodeError::BadKind},
        {"unknown value type", op(std::string("\x01\x1b\x2a", 3)), DecodeError::BadType},
        {"truth value 2", op(std::string("\x01\x1b\x01\x02", 4)), DecodeError::BadBool},
        {"NaN float", op(std::string("\x01\x1b\x03", 3) + nanBits), DecodeError::BadFloat},
        {"string longer than the bound", op(std::string("\x01\x1b\x04\x01\x01", 5)), DecodeError::TooLong},
        {"array count beyond the rest", op(std::string("\x01\x1b\x08\x30\x00\x00", 6)), DecodeError::Truncated},
        {"array count over the bound", op(std::string("\x01\x1b\x08\xff\xff", 5)), DecodeError::TooMany},
        {"duplicate table key", op(std::string("\x01\x1b\x09\x02\x00\x01k\x00\x01k\x00", 11)), DecodeError::DuplicateKey},
        {"duplicate parameter", op(std::string("\x02\x1b\x00\x1b\x00", 5)), DecodeError::DuplicateKey},
        {"parameters out of key order", op(std::string("\x02\x1c\x00\x1b\x00", 5)), DecodeError::UnorderedKey},
        {"trailing byte", op(std::string("\x00\x00", 2)), DecodeError::TrailingBytes},
        {"too many parameters", op(std::string("\xff", 1)), DecodeError::TooMany},
    };
    for (auto& c : cases) {
        Message out;
        EXPECT_EQ(DecodeMessage(Span(c.bytes), out, kClientLimits), c.expected) << c.name;
    }
}

TEST(Codec, BoundsOfDepthSizeAndCountHoldBothWays) {
    std::string bytes;
    // Encoding refuses what decoding would refuse.
    EXPECT_FALSE(EncodeValue(Nested(kClientLimits.maxDepth + 1), bytes, kClientLimits));
    // Infinity is refused when encoding, without tighter limits being passed in.
    EXPECT_FALSE(EncodeValue(Value(std::numeric_limits<float>::infinity()), bytes));
    EXPECT_FALSE(EncodeValue(Value(std::string(kClientLimits.maxStringBytes + 1, 'x')), bytes, kClientLimits));
    Table big;
    // The loop runs up to and including the bound, so the table ends up with one entry too many.
    for (size_t i = 0; i <= kClientLimits.maxTableCount; ++i) big.Set("k" + std::to_string(i), 1);
    EXPECT_FALSE(EncodeValue(Value(big), bytes, kClientLimits));
    // A nesting one deeper than allowed is refused on decode as well.
    ASSERT_TRUE(EncodeValue(Nested(kClientLimits.maxDepth + 1), bytes, kServerLimits));
    // The bytes could be written because the server's depth bound is the larger one. The same
    // bytes are then refused under the client's, so a sender has to encode with the limits of its
    // receiver.
    Value out;
    EXPECT_EQ(DecodeValue(Span(bytes), out, kClientLimits), DecodeError::TooDeep);
    // A message over the size bound is refused before it is read.
    std::string huge(kClientLimits.maxMessageBytes + 1, '\0');
    Message m;
    // The zero bytes do not start with the version 1 either. Getting TooLarge instead of BadKind
    // shows that the size is checked first.
    EXPECT_EQ(DecodeMessage(Span(huge), m, kClientLimits), DecodeError::TooLarge);
}

TEST(PropertyTable, RepeatedKeyIsRefusedAndMergeKeepsOrder) {
    LogCapture log;
    Table t;
    EXPECT_TRUE(t.Add("cn", "Sprinter"));
    // Add keeps the first value, returns false and logs one error. To replace a value on purpose,
    // use Set or Merge.
    EXPECT_FALSE(t.Add("cn", "Other"));
    EXPECT_EQ(t.Find("cn")->AsString(), "Sprinter");
    EXPECT_EQ(log.CountLevel(LogLevel::Error), 1);

    Table change;
    change.Set("ir", true);
    change.Set("cn", "Rocket");
    // Merge overwrites cn where it stands and appends ir, so the order is cn, ir although change
    // lists them the other way round.
    t.Merge(change);
    ASSERT_EQ(t.Size(), 2u);
    EXPECT_EQ(t.Entries()[0].key, "cn");
    EXPECT_EQ(t.Entries()[0].value.AsString(), "Rocket");
    EXPECT_TRUE(t.Find("ir")->AsBool());
}

TEST(CleanText, RefusesControlCharactersAndBrokenUtf8) {
    struct Case {
        const char* text;
        bool clean;
        const char* cleaned;
    };
    // Each refused byte becomes one question mark, so the cleaned text keeps its length in bytes:
    // the three bytes of a surrogate give three marks, and the four past U+10FFFF give four. Valid
    // sequences of several bytes stay whole.
    const Case cases[] = {
        {"Player 1", true, "Player 1"},
        {"J\xc3\xbcrgen \xe2\x82\xac \xf0\x9f\x8f\x8e", true, "J\xc3\xbcrgen \xe2\x82\xac \xf0\x9f\x8f\x8e"},
        {"tab\there", false, "tab?here"},
        {"bell\x07", false, "bell?"},
        {"del\x7f", false, "del?"},
        {"c1 \xc2\x85", false, "c1 ??"},              // U+0085, a control character
        {"overlong \xc0\xaf", false, "overlong ??"},
        {"surrogate \xed\xa0\x80", false, "surrogate ???"},
        {"cut \xe2\x82", false, "cut ??"},
        {"past U+10FFFF \xf4\x90\x80\x80", false, "past U+10FFFF ????"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(net::IsCleanText(c.text), c.clean);
        EXPECT_EQ(net::CleanText(c.text), c.cleaned);
        // Cleaned text must itself pass the check, so cleaning it a second time would change
        // nothing.
        EXPECT_TRUE(net::IsCleanText(net::CleanText(c.text)));
    }
    // The explicit length keeps the zero byte in the string; a plain literal would end before it
    // and count as clean.
    EXPECT_FALSE(net::IsCleanText(std::string("nul\0", 4)));
}

// The state stream's batches ----------------------------------------------------------------

namespace {
std::span<const uint8_t> Items(const std::string& s) { return Span(s); }

// Uses EXPECT because an ASSERT can only return from a void function. After a failure the caller
// still gets a string, and the test is marked as failed.
std::string EncodedItems(const ValueArray& items, const DecodeLimits& limits = kClientLimits) {
    std::string out;
    EXPECT_TRUE(EncodeStateItems(items, out, limits));
    return out;
}

/// A batch by hand: header (count, base time), then raw entry bytes.
std::string RawBatch(uint8_t count, uint32_t base, const std::string& entries) {
    // Version 1, then kind 4 for a state batch. With the count byte and the base time, low byte
    // first, the header is 7 bytes long.
    std::string b("\x01\x04", 2);
    b.push_back(static_cast<char>(count));
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(base >> (8 * i)));
    return b + entries;
}
}  // namespace

TEST(StateBatch, StatesOfSeveralViewsSurviveARoundTripInOrder) {
    Table t;
    t.Set("gear", 3);
    t.Set("lights", true);
    const ValueArray car{::Vector3{1.5f, 0.6f, -20}, ::Quaternion{0, 0.38f, 0, 0.92f}, ::Vector3{0, 0, 31}, 0.25f, -0.5f, 1.0f, false};
    const ValueArray other{Value(Bytes(45, 0xab)), "text", Value(ValueArray{Value(t), Value()}), -7};
    struct Sent {
        int32_t view, time;
        const ValueArray* items;
    };
    // Times before and after the first state's, one far away, the largest view id there is.
    const Sent sent[] = {{1001, 500000, &car}, {2001, 499990, &other}, {1001, 500020, &car},
                         {kMaxActorNumber * kViewsPerActor + 999, -2000000000, &other}, {3999, 2147483647, &car}};
    StateBatchWriter batch;
    // The first state's time, 500000, becomes the base, and the others are stored as offsets from
    // it: -10, +20 and two very large ones that still fit in 32 bits.
    for (auto& s : sent) ASSERT_TRUE(batch.Add(s.view, s.time, Items(EncodedItems(*s.items, kServerLimits))));
    std::vector<StateEntry> out;
    ASSERT_EQ(DecodeStateBatch(Span(batch.Bytes()), out, kServerLimits), DecodeError::None);
    ASSERT_EQ(out.size(), std::size(sent));
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].viewId, sent[i].view);
        EXPECT_EQ(out[i].serverTime, sent[i].time);
        ValueArray items;
        // The batch decoder hands out each state's values still encoded, so reading them is a
        // second step with its own result.
        ASSERT_EQ(DecodeStateItems(out[i].items, items, kServerLimits), DecodeError::None);
        EXPECT_TRUE(Value(items) == Value(*sent[i].items));
    }
    // The framing is small: a 45-byte state costs its values' encoding plus a few bytes.
    StateBatchWriter one;
    std::string bench = EncodedItems(ValueArray{Value(Bytes(45, 0))});
    ASSERT_TRUE(one.Add(500123, 98000, Items(bench)));
    // The header takes 7 bytes. View id 500123 needs 3 bytes at 7 bits each, and the offset 0 from
    // its own base time takes 1.
    EXPECT_EQ(one.Size(), 7u + 3u + 1u + bench.size());
    // One byte for the number of values, then a type byte and a two-byte length, then the 45 bytes
    // themselves.
    EXPECT_EQ(bench.size(), 1u + 3u + 45u);
}

TEST(StateBatch, EveryTruncationAndEveryMalformedBatchIsRefused) {
    StateBatchWriter batch;
    std::string items = EncodedItems(ValueArray{::Vector3{1, 2, 3}, Value(Bytes{1, 2}), "x"});
    ASSERT_TRUE(batch.Add(1001, 700, Items(items)));
    // Two states make one of the cuts below fall exactly between them. That piece is well formed
    // up to its end, and it is the count in the header that gives it away.
    ASSERT_TRUE(batch.Add(1002, 690, Items(items)));
    std::vector<StateEntry> out;
    for (size_t n = 0; n < batch.Size(); ++n)
        EXPECT_NE(DecodeStateBatch(Span(batch.Bytes().substr(0, n)), out, kClientLimits), DecodeError::None) << n;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::string nanBits(4, '\0');
    std::memcpy(nanBits.data(), &nan, 4);
    // View ids are stored 7 bits at a time, low bits first, with the top bit set while more
    // follow: 1001 is 7 * 128 + 105, so it becomes e9 07. The value zero stands for a time offset
    // of 0 or an empty value, and oneInt is a count of 1, the integer type and 5 in four bytes.
    const std::string view1001("\xe9\x07", 2), zero("\x00", 1), oneInt = std::string("\x01\x02\x05\x00\x00\x00", 6);
    struct Case {
        const char* name;
        std::string bytes;
        DecodeError expected;
    };
    // Numbers must use their shortest form: e9 87 00 also comes to 1001, with a useless last
    // group, and is refused. 80 80 80 80 08 is 2^31, one more than a signed id can hold. The first
    // state's offset must be 0, since the base is its own time. A later offset must not carry the
    // sum past 32 bits, as it does from 0x7fffffff. The count 0x41 claims 65 values and does
    // supply them, so the bound is what refuses it.
    const Case cases[] = {
        {"a message kind", std::string("\x01\x03\x01\x00\x00\x00\x00", 7) + view1001 + zero + oneInt, DecodeError::BadKind},
        {"unknown version", std::string("\x02\x04\x01\x00\x00\x00\x00", 7) + view1001 + zero + oneInt, DecodeError::BadKind},
        {"no states", RawBatch(0, 0, ""), DecodeError::EmptyBatch},
        {"fewer states than counted", RawBatch(2, 0, view1001 + zero + oneInt), DecodeError::Truncated},
        {"view id 0", RawBatch(1, 0, zero + zero + oneInt), DecodeError::BadNumber},
        {"view id over 2^31-1", RawBatch(1, 0, std::string("\x80\x80\x80\x80\x08", 5) + zero + oneInt), DecodeError::BadNumber},
        {"view id over 32 bits", RawBatch(1, 0, std::string("\xff\xff\xff\xff\x1f", 5) + zero + oneInt), DecodeError::BadNumber},
        {"overlong view id", RawBatch(1, 0, std::string("\xe9\x87\x00", 3) + zero + oneInt), DecodeError::BadNumber},
        {"varint that never ends", RawBatch(1, 0, std::string("\xe9\x87\x80\x80\x80\x80", 6)), DecodeError::BadNumber},
        {"first state off the base time", RawBatch(1, 0, view1001 + "\x02" + oneInt), DecodeError::BadNumber},
        {"time beyond 32 bits", RawBatch(2, 0x7fffffff, view1001 + zero + oneInt + view1001 + "\x02" + oneInt), DecodeError::BadNumber},
        {"more values than allowed", RawBatch(1, 0, view1001 + zero + "\x41" + std::string(0x41, '\x00')), DecodeError::TooMany},
        {"NaN in a state", RawBatch(1, 0, view1001 + zero + "\x01\x03" + nanBits), DecodeError::BadFloat},
        {"truth value 2 in a state", RawBatch(1, 0, view1001 + zero + std::string("\x01\x01\x02", 3)), DecodeError::BadBool},
        {"duplicate key in a state's table",
         RawBatch(1, 0, view1001 + zero + std::string("\x01\x09\x02\x00\x01k\x00\x01k\x00", 11)), DecodeError::DuplicateKey},
        {"state nested too deep",  // a state's values sit one level down: four arrays reach the bound
         RawBatch(1, 0, view1001 + zero + "\x01" + [] { std::string a; for (int i = 0; i < 4; ++i) a += std::string("\x08\x01\x00", 3); return a; }() + zero),
         DecodeError::TooDeep},
        {"unknown value type", RawBatch(1, 0, view1001 + zero + "\x01\x2a"), DecodeError::BadType},
        {"trailing byte", RawBatch(1, 0, view1001 + zero + oneInt + zero), DecodeError::TrailingBytes},
        {"over the size bound", RawBatch(1, 0, view1001 + zero + "\x01\x05\xff\x03" + std::string(1023, 'x') + std::string(3100, 'y')),
         DecodeError::TooLarge},
    };
    for (auto& c : cases) {
        EXPECT_EQ(DecodeStateBatch(Span(c.bytes), out, kClientLimits), c.expected) << c.name;
    }
}

TEST(StateBatch, TheWriterRefusesWhatTheReaderWould) {
    std::string items = EncodedItems(ValueArray{1});
    StateBatchWriter batch;
    EXPECT_FALSE(batch.Add(0, 0, Items(items)));  // no view 0
    EXPECT_FALSE(batch.Add(-5, 0, Items(items)));
    // Fills the batch to its limit. The sender has to ship it and call Clear before it can add
    // more.
    for (size_t i = 0; i < kMaxBatchStates; ++i) ASSERT_TRUE(batch.Add(1001, 0, Items(items)));
    EXPECT_FALSE(batch.Add(1001, 0, Items(items)));  // full
    std::vector<StateEntry> out;
    // The refused calls must not have left partial bytes or a wrong count behind, so the batch
    // still decodes to exactly the accepted states.
    EXPECT_EQ(DecodeStateBatch(Span(batch.Bytes()), out, kClientLimits), DecodeError::None);
    EXPECT_EQ(out.size(), kMaxBatchStates);
    batch.Clear();
    // After Clear the next state sets a new base time. From the largest 32-bit time to the
    // smallest is a distance of 2^32 - 1, which no 32-bit offset can hold.
    ASSERT_TRUE(batch.Add(1001, std::numeric_limits<int32_t>::max(), Items(items)));
    EXPECT_FALSE(batch.Add(1001, std::numeric_limits<int32_t>::min(), Items(items)));  // too far from the first
    std::string tooMany;
    EXPECT_FALSE(EncodeStateItems(ValueArray(kClientLimits.maxArrayCount + 1, Value(1)), tooMany, kClientLimits));
    // The bound on values per state is separate from the array bound and holds under the server's
    // limits too.
    EXPECT_FALSE(EncodeStateItems(ValueArray(kMaxStateItems + 1, Value(1)), tooMany, kServerLimits));
    EXPECT_FALSE(EncodeStateItems(ValueArray{Nested(kClientLimits.maxDepth)}, tooMany, kClientLimits));  // one level down
}
