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

std::span<const uint8_t> Span(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

Value Nested(int depth) {
    Value v = 1;
    for (int i = 0; i < depth; ++i) v = Value(ValueArray{v});
    return v;
}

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
    auto& entries = back.Get(Param::Properties).AsTable()->Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key, "tn");
    EXPECT_EQ(entries[2].key, "cci");
}

TEST(Codec, EveryTruncationOfAValidMessageIsRefused) {
    std::string bytes;
    ASSERT_TRUE(EncodeMessage(SampleMessage(), bytes));
    for (size_t n = 0; n < bytes.size(); ++n) {
        Message out;
        EXPECT_NE(DecodeMessage(Span(bytes.substr(0, n)), out, kServerLimits), DecodeError::None) << n;
    }
}

TEST(Codec, MalformedInputsAreRefusedWithTheirReason) {
    auto op = [](std::string body) { return std::string("\x01\x01\x0e", 3) + body; };  // version, operation, ping
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::string nanBits(4, '\0');
    std::memcpy(nanBits.data(), &nan, 4);
    struct Case {
        const char* name;
        std::string bytes;
        DecodeError expected;
    };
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
    EXPECT_FALSE(EncodeValue(Value(std::numeric_limits<float>::infinity()), bytes));
    EXPECT_FALSE(EncodeValue(Value(std::string(kClientLimits.maxStringBytes + 1, 'x')), bytes, kClientLimits));
    Table big;
    for (size_t i = 0; i <= kClientLimits.maxTableCount; ++i) big.Set("k" + std::to_string(i), 1);
    EXPECT_FALSE(EncodeValue(Value(big), bytes, kClientLimits));
    // A nesting one deeper than allowed is refused on decode as well.
    ASSERT_TRUE(EncodeValue(Nested(kClientLimits.maxDepth + 1), bytes, kServerLimits));
    Value out;
    EXPECT_EQ(DecodeValue(Span(bytes), out, kClientLimits), DecodeError::TooDeep);
    // A message over the size bound is refused before it is read.
    std::string huge(kClientLimits.maxMessageBytes + 1, '\0');
    Message m;
    EXPECT_EQ(DecodeMessage(Span(huge), m, kClientLimits), DecodeError::TooLarge);
}

TEST(PropertyTable, RepeatedKeyIsRefusedAndMergeKeepsOrder) {
    LogCapture log;
    Table t;
    EXPECT_TRUE(t.Add("cn", "Sprinter"));
    EXPECT_FALSE(t.Add("cn", "Other"));
    EXPECT_EQ(t.Find("cn")->AsString(), "Sprinter");
    EXPECT_EQ(log.CountLevel(LogLevel::Error), 1);

    Table change;
    change.Set("ir", true);
    change.Set("cn", "Rocket");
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
        EXPECT_TRUE(net::IsCleanText(net::CleanText(c.text)));
    }
    EXPECT_FALSE(net::IsCleanText(std::string("nul\0", 4)));
}
