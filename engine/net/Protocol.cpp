/*
 * Turns messages, single values and batches of object states into bytes and back. Encoding goes
 * through Writer and decoding through Reader, both held to a DecodeLimits, so peers should use
 * matching limits. For states, EncodeStateItems makes the item bytes of one object,
 * StateBatchWriter::Add appends them to a batch, DecodeStateBatch checks and slices that batch,
 * and DecodeStateItems builds the values from a slice. Encoders report failure with false and
 * decoders with a DecodeError; the output may then be half filled and must not be used. The text
 * and number checks at the end are separate helpers for received content.
 */
#include "engine/net/Protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace net {
namespace {

// Appends to a string owned by the caller, lowest byte first. It keeps references to that string
// and to the limits, so both must outlive it. Nothing is rolled back when a method returns false.
class Writer {
public:
    Writer(std::string& out, const DecodeLimits& limits) : m_Out(out), m_Limits(limits) { m_Out.clear(); }
    void U8(uint8_t v) { m_Out.push_back(static_cast<char>(v)); }
    // 0x1234 is written as 34 12, whatever the byte order of the machine.
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v & 0xff));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void F32(float f) {
        uint32_t u;
        // Copies the bit pattern; a cast would convert the number, and a pointer cast would break
        // aliasing rules.
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    // max has to fit the length prefix, at most 255 with shortLength and 65535 without, or the
    // casts below would cut the length.
    bool Text(const std::string& s, size_t max, bool shortLength) {
        if (s.size() > max) return false;
        if (shortLength) U8(static_cast<uint8_t>(s.size()));
        else U16(static_cast<uint16_t>(s.size()));
        m_Out.append(s);
        return true;
    }
    bool Val(const Value& v, int depth) {
        // The outermost value of a message has depth 0 and each array or table adds one. The check
        // also bounds the recursion.
        if (depth > m_Limits.maxDepth) return false;
        U8(static_cast<uint8_t>(v.Type()));
        switch (v.Type()) {
            case ValueType::Null: return true;
            case ValueType::Bool: U8(v.AsBool() ? 1 : 0); return true;
            case ValueType::Int: U32(static_cast<uint32_t>(v.AsInt())); return true;
            case ValueType::Float:
                // F32 in Reader refuses NaN and infinity, so they are stopped here before a peer
                // has to reject the message.
                if (!std::isfinite(v.AsFloat())) return false;
                F32(v.AsFloat());
                return true;
            case ValueType::String: return Text(v.AsString(), m_Limits.maxStringBytes, false);
            case ValueType::Bytes: {
                auto& b = *v.AsBytes();
                if (b.size() > m_Limits.maxBytesLength) return false;
                U16(static_cast<uint16_t>(b.size()));
                m_Out.append(reinterpret_cast<const char*>(b.data()), b.size());
                return true;
            }
            case ValueType::Vector3: {
                auto p = v.AsVector3();
                // Components follow the tag with no count, since the type fixes their number: 12
                // bytes for a vector.
                for (float f : {p.x, p.y, p.z}) {
                    if (!std::isfinite(f)) return false;
                    F32(f);
                }
                return true;
            }
            case ValueType::Quaternion: {
                auto q = v.AsQuaternion();
                for (float f : {q.x, q.y, q.z, q.w}) {
                    if (!std::isfinite(f)) return false;
                    F32(f);
                }
                return true;
            }
            case ValueType::Array: {
                auto& a = *v.AsArray();
                if (a.size() > m_Limits.maxArrayCount) return false;
                U16(static_cast<uint16_t>(a.size()));
                for (auto& e : a)
                    if (!Val(e, depth + 1)) return false;
                return true;
            }
            case ValueType::Table: {
                auto& t = *v.AsTable();
                if (t.Size() > m_Limits.maxTableCount) return false;
                U16(static_cast<uint16_t>(t.Size()));
                for (auto& e : t.Entries()) {
                    // Table keys use the one-byte length, unlike string values, which use two.
                    if (!Text(e.key, kMaxKeyBytes, true)) return false;
                    if (!Val(e.value, depth + 1)) return false;
                }
                return true;
            }
        }
        return false;
    }
    // Size is checked once at the end, so the string can exceed the limit while it is being
    // written.
    bool Fits() const { return m_Out.size() <= m_Limits.maxMessageBytes; }

private:
    std::string& m_Out;
    const DecodeLimits& m_Limits;
};

// A cursor over bytes it does not own, which must stay alive while it is used. Each read checks
// the remaining length first and returns false on failure; callers stop at the first false and
// report error.
class Reader {
public:
    Reader(std::span<const uint8_t> b, const DecodeLimits& limits) : m_B(b), m_Limits(limits) {}
    DecodeError error = DecodeError::None;

    bool Fail(DecodeError e) {
        // Keeps the first error, so the cause deep inside a nested value is not overwritten on the
        // way out.
        if (error == DecodeError::None) error = e;
        return false;
    }
    bool U8(uint8_t& v) {
        // The test comes before the read, and a failed read leaves m_Pos where it was.
        if (m_Pos + 1 > m_B.size()) return Fail(DecodeError::Truncated);
        v = m_B[m_Pos++];
        return true;
    }
    bool U16(uint16_t& v) {
        if (m_Pos + 2 > m_B.size()) return Fail(DecodeError::Truncated);
        v = static_cast<uint16_t>(m_B[m_Pos] | (m_B[m_Pos + 1] << 8));
        m_Pos += 2;
        return true;
    }
    bool U32(uint32_t& v) {
        if (m_Pos + 4 > m_B.size()) return Fail(DecodeError::Truncated);
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(m_B[m_Pos + i]) << (8 * i);
        m_Pos += 4;
        return true;
    }
    bool F32(float& f) {
        uint32_t u;
        if (!U32(u)) return false;
        std::memcpy(&f, &u, 4);
        if (!std::isfinite(f)) return Fail(DecodeError::BadFloat);
        return true;
    }
    bool Raw(size_t n, const uint8_t*& p) {
        // m_Pos never passes the end, so this subtraction cannot wrap, while m_Pos + n could for a
        // huge n.
        if (n > m_B.size() - m_Pos) return Fail(DecodeError::Truncated);
        p = m_B.data() + m_Pos;
        m_Pos += n;
        return true;
    }
    bool Text(std::string& s, size_t max, bool shortLength) {
        size_t n;
        if (shortLength) {
            uint8_t n8;
            if (!U8(n8)) return false;
            n = n8;
        } else {
            uint16_t n16;
            if (!U16(n16)) return false;
            n = n16;
        }
        // The limit is tested before the bytes are taken, so an excessive length is reported as
        // TooLong even when the data is also cut short.
        if (n > max) return Fail(DecodeError::TooLong);
        const uint8_t* p;
        if (!Raw(n, p)) return false;
        s.assign(reinterpret_cast<const char*>(p), n);
        return true;
    }
    bool Val(Value& v, int depth) { return Read(&v, depth); }
    /// Checks a value exactly as Val does, without building it.
    bool Skip(int depth) { return Read(nullptr, depth); }
    /// LEB128, shortest form only (one form per message), at most 32 bits.
    bool Varint(uint32_t& v) {
        // Seven bits per byte, lowest first, with the high bit meaning that more follow. AC 02
        // reads as 0x2c + (2 << 7) = 300.
        v = 0;
        for (int i = 0; i < 5; ++i) {
            uint8_t b;
            if (!U8(b)) return false;
            // The fifth byte supplies bits 28 to 31, so only its low four bits may be set; this
            // also refuses a sixth byte.
            if (i == 4 && b > 0x0f) return Fail(DecodeError::BadNumber);
            v |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
            if (!(b & 0x80)) {
                // 80 00 would be a second spelling of 0, which a single 00 already covers.
                if (i > 0 && b == 0) return Fail(DecodeError::BadNumber);  // an overlong form
                return true;
            }
        }
        return Fail(DecodeError::BadNumber);
    }
    size_t Pos() const { return m_Pos; }

private:
    // One routine serves both modes: a null v checks without storing. Any new type must handle
    // both, or Skip and Val would accept different bytes.
    bool Read(Value* v, int depth) {
        if (depth > m_Limits.maxDepth) return Fail(DecodeError::TooDeep);
        uint8_t tag;
        if (!U8(tag)) return false;
        switch (static_cast<ValueType>(tag)) {
            case ValueType::Null:
                if (v) *v = Value();
                return true;
            case ValueType::Bool: {
                uint8_t b;
                if (!U8(b)) return false;
                // Accepting only 0 and 1 leaves one encoding for each truth value.
                if (b > 1) return Fail(DecodeError::BadBool);
                if (v) *v = Value(b == 1);
                return true;
            }
            case ValueType::Int: {
                uint32_t u;
                if (!U32(u)) return false;
                // The bits are taken over unchanged: ff ff ff ff becomes -1.
                if (v) *v = Value(static_cast<int32_t>(u));
                return true;
            }
            case ValueType::Float: {
                float f;
                if (!F32(f)) return false;
                if (v) *v = Value(f);
                return true;
            }
            case ValueType::String: {
                if (!v) return SkipText(m_Limits.maxStringBytes);
                std::string s;
                if (!Text(s, m_Limits.maxStringBytes, false)) return false;
                *v = Value(std::move(s));
                return true;
            }
            case ValueType::Bytes: {
                uint16_t n;
                if (!U16(n)) return false;
                if (n > m_Limits.maxBytesLength) return Fail(DecodeError::TooLong);
                const uint8_t* p;
                if (!Raw(n, p)) return false;
                // The bytes are copied, so the value does not depend on the input buffer.
                if (v) *v = Value(Bytes(p, p + n));
                return true;
            }
            case ValueType::Vector3: {
                ::Vector3 p;
                if (!F32(p.x) || !F32(p.y) || !F32(p.z)) return false;
                if (v) *v = Value(p);
                return true;
            }
            case ValueType::Quaternion: {
                ::Quaternion q;
                if (!F32(q.x) || !F32(q.y) || !F32(q.z) || !F32(q.w)) return false;
                if (v) *v = Value(q);
                return true;
            }
            case ValueType::Array: {
                uint16_t n;
                if (!U16(n)) return false;
                if (n > m_Limits.maxArrayCount) return Fail(DecodeError::TooMany);
                // Every element takes at least one byte: a count beyond the rest is a lie.
                if (n > m_B.size() - m_Pos) return Fail(DecodeError::Truncated);
                if (!v) {
                    for (uint16_t i = 0; i < n; ++i)
                        if (!Read(nullptr, depth + 1)) return false;
                    return true;
                }
                ValueArray a;
                // n has already been checked against the bytes left, so a short message cannot
                // reserve space for thousands of elements.
                a.reserve(n);
                for (uint16_t i = 0; i < n; ++i) {
                    a.emplace_back();
                    if (!Read(&a.back(), depth + 1)) return false;
                }
                *v = Value(std::move(a));
                return true;
            }
            case ValueType::Table: {
                uint16_t n;
                if (!U16(n)) return false;
                if (n > m_Limits.maxTableCount) return Fail(DecodeError::TooMany);
                // An entry needs at least a key length and a type tag, so a count above the
                // remaining bytes cannot be met.
                if (n > m_B.size() - m_Pos) return Fail(DecodeError::Truncated);
                if (!v) {
                    // The keys are views into the input, which avoids a string for each one. The
                    // search is linear, and maxTableCount bounds its cost.
                    std::vector<std::string_view> keys;
                    for (uint16_t i = 0; i < n; ++i) {
                        std::string_view key;
                        if (!KeyView(key) || !Read(nullptr, depth + 1)) return false;
                        // Tested after the value is read, in the same order as the building branch
                        // below, so both modes report the same error.
                        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return Fail(DecodeError::DuplicateKey);
                        keys.push_back(key);
                    }
                    return true;
                }
                Table t;
                for (uint16_t i = 0; i < n; ++i) {
                    std::string key;
                    if (!Text(key, kMaxKeyBytes, true)) return false;
                    Value e;
                    if (!Read(&e, depth + 1)) return false;
                    if (t.Contains(key)) return Fail(DecodeError::DuplicateKey);
                    t.Set(key, std::move(e));
                }
                *v = Value(std::move(t));
                return true;
            }
        }
        return Fail(DecodeError::BadType);
    }
    bool SkipText(size_t max) {
        uint16_t n;
        if (!U16(n)) return false;
        if (n > max) return Fail(DecodeError::TooLong);
        const uint8_t* p;
        return Raw(n, p);
    }
    // The view points into the input buffer and is valid only as long as that buffer.
    bool KeyView(std::string_view& key) {
        uint8_t n;
        if (!U8(n)) return false;
        if (n > kMaxKeyBytes) return Fail(DecodeError::TooLong);
        const uint8_t* p;
        if (!Raw(n, p)) return false;
        key = std::string_view(reinterpret_cast<const char*>(p), n);
        return true;
    }

public:
    // Decoders ask this last; leftover bytes make the whole input invalid.
    bool AtEnd() const { return m_Pos == m_B.size(); }

private:
    std::span<const uint8_t> m_B;
    const DecodeLimits& m_Limits;
    size_t m_Pos = 0;
};

constexpr size_t kMaxParams = 32;
// Counted in bytes. EncodeMessage cuts longer text to this length, while DecodeMessage refuses it.
constexpr size_t kMaxDebugMessage = 256;

}  // namespace

const char* DecodeErrorName(DecodeError e) {
    switch (e) {
        case DecodeError::None: return "none";
        case DecodeError::TooLarge: return "message too large";
        case DecodeError::Truncated: return "truncated";
        case DecodeError::BadKind: return "unknown message kind";
        case DecodeError::BadType: return "unknown value type";
        case DecodeError::BadBool: return "bad truth value";
        case DecodeError::BadFloat: return "float not finite";
        case DecodeError::TooLong: return "text or bytes too long";
        case DecodeError::TooMany: return "too many elements";
        case DecodeError::TooDeep: return "nested too deep";
        case DecodeError::DuplicateKey: return "duplicate key";
        case DecodeError::UnorderedKey: return "parameters out of order";
        case DecodeError::TrailingBytes: return "trailing bytes";
        case DecodeError::BadNumber: return "bad number";
        case DecodeError::EmptyBatch: return "empty state batch";
    }
    // Reached only by a number outside the enum, such as one cast from an integer.
    return "?";
}

const Value& Message::Get(uint8_t key) const {
    // A static object keeps the returned reference valid after the call. A missing key and a
    // stored null look alike here; Find tells them apart.
    static const Value kNull;
    auto* v = Find(key);
    return v ? *v : kNull;
}

// The layout is version, kind, code, then for a response the return code and debug text, then a
// parameter count and key-value pairs. out is cleared even when the result is false.
bool EncodeMessage(const Message& m, std::string& out, const DecodeLimits& limits) {
    Writer w(out, limits);
    if (m.params.size() > kMaxParams) return false;
    w.U8(kProtocolVersion);
    w.U8(static_cast<uint8_t>(m.kind));
    w.U8(m.code);
    if (m.kind == MessageKind::Response) {
        w.U16(static_cast<uint16_t>(m.returnCode));
        // The text is cut to the limit first, so Text cannot fail and its result needs no check.
        std::string msg = m.debugMessage.substr(0, kMaxDebugMessage);
        w.Text(msg, kMaxDebugMessage, false);
    }
    w.U8(static_cast<uint8_t>(m.params.size()));
    // Keys are written in the iteration order of params; DecodeMessage accepts only strictly
    // ascending ones.
    for (auto& [key, value] : m.params) {
        w.U8(key);
        if (!w.Val(value, 0)) return false;
    }
    return w.Fits();
}

DecodeError DecodeMessage(std::span<const uint8_t> bytes, Message& out, const DecodeLimits& limits) {
    // On this early return out is left untouched; later errors leave it reset or partly filled.
    if (bytes.size() > limits.maxMessageBytes) return DecodeError::TooLarge;
    Reader r(bytes, limits);
    out = Message{};
    uint8_t version, kind, count;
    if (!r.U8(version) || !r.U8(kind) || !r.U8(out.code)) return r.error;
    // A different protocol version is reported as BadKind too.
    if (version != kProtocolVersion) return DecodeError::BadKind;
    // Checked before the cast, so out.kind never holds a number outside 1 to 3.
    if (kind < 1 || kind > 3) return DecodeError::BadKind;
    out.kind = static_cast<MessageKind>(kind);
    if (out.kind == MessageKind::Response) {
        uint16_t rc;
        if (!r.U16(rc)) return r.error;
        // Going through int16_t restores the sign: 0xffff becomes -1.
        out.returnCode = static_cast<int16_t>(rc);
        if (!r.Text(out.debugMessage, kMaxDebugMessage, false)) return r.error;
    }
    if (!r.U8(count)) return r.error;
    if (count > kMaxParams) return DecodeError::TooMany;
    // Starts below every possible key, so key 0 is accepted as the first.
    int previous = -1;
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t key;
        if (!r.U8(key)) return r.error;
        // Keys 3, 5, 5 fail as duplicate and 5, 3 as unordered, so a set of parameters has one
        // order on the wire.
        if (key == previous) return DecodeError::DuplicateKey;
        if (key < previous) return DecodeError::UnorderedKey;
        previous = key;
        Value v;
        if (!r.Val(v, 0)) return r.error;
        if (out.params.count(key)) return DecodeError::DuplicateKey;
        out.params.emplace(key, std::move(v));
    }
    if (!r.AtEnd()) return DecodeError::TrailingBytes;
    return DecodeError::None;
}

bool EncodeValue(const Value& v, std::string& out, const DecodeLimits& limits) {
    Writer w(out, limits);
    return w.Val(v, 0) && w.Fits();
}

DecodeError DecodeValue(std::span<const uint8_t> bytes, Value& out, const DecodeLimits& limits) {
    if (bytes.size() > limits.maxMessageBytes) return DecodeError::TooLarge;
    Reader r(bytes, limits);
    if (!r.Val(out, 0)) return r.error;
    // out already holds the decoded value at this point, so callers must look at the result before
    // using it.
    if (!r.AtEnd()) return DecodeError::TrailingBytes;
    return DecodeError::None;
}

namespace {
// Writes the shortest form, the only one Reader::Varint accepts: 300 becomes AC 02, and 0 a single
// 00.
void PutVarint(std::string& out, uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}
// Maps 0, -1, 1, -2 to 0, 1, 2, 3, so small differences of either sign stay short as varints.
uint32_t ZigZag(int32_t v) { return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31); }
// The lowest bit becomes a mask of all zeros or all ones: 3 gives 1 ^ 0xffffffff, which is -2.
int32_t UnZigZag(uint32_t v) { return static_cast<int32_t>((v >> 1) ^ (~(v & 1) + 1)); }
}  // namespace

bool EncodeStateItems(const ValueArray& items, std::string& out, const DecodeLimits& limits) {
    Writer w(out, limits);
    // The count is sent as a single byte, unlike the two-byte count of an ordinary array.
    if (items.size() > kMaxStateItems || items.size() > limits.maxArrayCount) return false;
    w.U8(static_cast<uint8_t>(items.size()));
    // A state is an array of values: its items sit one level down.
    for (auto& item : items)
        if (!w.Val(item, 1)) return false;
    return w.Fits();
}

// Expects the bytes that EncodeStateItems wrote, which is also what StateEntry::items holds after
// DecodeStateBatch. After an error out can contain values that were never filled in.
DecodeError DecodeStateItems(std::span<const uint8_t> items, ValueArray& out, const DecodeLimits& limits) {
    out.clear();
    Reader r(items, limits);
    uint8_t n;
    if (!r.U8(n)) return r.error;
    if (n > limits.maxArrayCount) return DecodeError::TooMany;
    out.resize(n);
    for (auto& v : out)
        if (!r.Val(v, 1)) return r.error;
    if (!r.AtEnd()) return DecodeError::TrailingBytes;
    return DecodeError::None;
}

// Header bytes are version, kind, count and a four-byte base time, followed directly by the
// entries. A batch with count 0 is refused by DecodeStateBatch, so it is worth sending only after
// a successful Add.
void StateBatchWriter::Clear() {
    m_Bytes.assign(kHeaderBytes, '\0');
    m_Bytes[0] = static_cast<char>(kProtocolVersion);
    m_Bytes[1] = static_cast<char>(kStateBatchKind);
    m_Count = 0;
    m_BaseTime = 0;
}

// items must be output of EncodeStateItems; it is appended without being checked. On false the
// entries already in the batch stay valid.
bool StateBatchWriter::Add(int32_t viewId, int32_t serverTime, std::span<const uint8_t> items) {
    if (m_Count >= kMaxBatchStates || viewId <= 0 || items.empty()) return false;
    if (m_Count == 0) {
        m_BaseTime = serverTime;
        // The first state's time becomes the base, and later states store only their difference
        // from it.
        auto base = static_cast<uint32_t>(serverTime);
        for (int i = 0; i < 4; ++i) m_Bytes[3 + i] = static_cast<char>(base >> (8 * i));
    }
    // Computed in 64 bits because two 32-bit times can lie further apart than 32 bits hold:
    // 2000000000 minus -2000000000 is refused. The test comes before anything is appended.
    int64_t delta = static_cast<int64_t>(serverTime) - m_BaseTime;
    if (delta < std::numeric_limits<int32_t>::min() || delta > std::numeric_limits<int32_t>::max()) return false;
    PutVarint(m_Bytes, static_cast<uint32_t>(viewId));
    PutVarint(m_Bytes, ZigZag(static_cast<int32_t>(delta)));
    m_Bytes.append(reinterpret_cast<const char*>(items.data()), items.size());
    // The count in the header is raised last, once the entry is complete.
    m_Bytes[2] = static_cast<char>(++m_Count);
    return true;
}

// Each entry's items is a view into bytes, so the buffer must outlive out. After an error out may
// hold the entries that came before it.
DecodeError DecodeStateBatch(std::span<const uint8_t> bytes, std::vector<StateEntry>& out, const DecodeLimits& limits) {
    out.clear();
    if (bytes.size() > limits.maxMessageBytes) return DecodeError::TooLarge;
    Reader r(bytes, limits);
    uint8_t version, kind, count;
    uint32_t base;
    if (!r.U8(version) || !r.U8(kind)) return r.error;
    if (version != kProtocolVersion || kind != kStateBatchKind) return DecodeError::BadKind;
    if (!r.U8(count) || !r.U32(base)) return r.error;
    if (count == 0) return DecodeError::EmptyBatch;
    out.reserve(count);
    for (uint8_t i = 0; i < count; ++i) {
        StateEntry e;
        uint32_t view, zz;
        if (!r.Varint(view) || !r.Varint(zz)) return r.error;
        // The same range as in Add: identifiers from 1 up to the largest int32_t.
        if (view == 0 || view > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return DecodeError::BadNumber;
        int32_t delta = UnZigZag(zz);
        // The first state's time is the batch's base: one form for each batch.
        if (i == 0 && delta != 0) return DecodeError::BadNumber;
        // The base is made signed again before it is widened, so negative times survive, and the
        // 64-bit sum cannot overflow before the range test.
        int64_t time = static_cast<int64_t>(static_cast<int32_t>(base)) + delta;
        if (time < std::numeric_limits<int32_t>::min() || time > std::numeric_limits<int32_t>::max()) return DecodeError::BadNumber;
        e.viewId = static_cast<int32_t>(view);
        e.serverTime = static_cast<int32_t>(time);
        // Taken before the item count is read, so the slice includes that byte, as
        // DecodeStateItems expects.
        size_t start = r.Pos();
        uint8_t n;
        if (!r.U8(n)) return r.error;
        if (n > limits.maxArrayCount) return DecodeError::TooMany;
        // Items are checked at depth 1, as DecodeStateItems reads them, so under the same limits
        // the slice will decode there.
        for (uint8_t k = 0; k < n; ++k)
            if (!r.Skip(1)) return r.error;
        e.items = bytes.subspan(start, r.Pos() - start);
        out.push_back(e);
    }
    if (!r.AtEnd()) return DecodeError::TrailingBytes;
    return DecodeError::None;
}

// returnCode and debugMessage keep their defaults; EncodeMessage writes them only for responses.
Message MakeOperation(OpCode code, Params params) {
    Message m;
    m.kind = MessageKind::Operation;
    m.code = static_cast<uint8_t>(code);
    m.params = std::move(params);
    return m;
}
Message MakeEvent(EventCode code, Params params) {
    Message m;
    m.kind = MessageKind::Event;
    m.code = static_cast<uint8_t>(code);
    m.params = std::move(params);
    return m;
}
// code names the operation being answered, so request and response share the same numbers.
Message MakeResponse(OpCode code, int16_t returnCode, std::string debugMessage, Params params) {
    Message m;
    m.kind = MessageKind::Response;
    m.code = static_cast<uint8_t>(code);
    m.returnCode = returnCode;
    m.debugMessage = std::move(debugMessage);
    m.params = std::move(params);
    return m;
}

namespace {
/// Length of the UTF-8 sequence at `i` that decodes to an allowed character, or 0.
size_t CleanSequence(std::string_view t, size_t i) {
    // char may be signed, and then bytes from 0x80 up would compare as negative.
    auto b = [&](size_t k) { return static_cast<unsigned char>(t[k]); };
    unsigned char c = b(i);
    // Control characters are refused, including tab and line breaks.
    if (c < 0x20 || c == 0x7f) return 0;
    if (c < 0x80) return 1;
    // Continuation bytes, and C0 and C1, which could only begin overlong forms, get length 0.
    size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    if (n == 0 || c > 0xf4 || i + n > t.size()) return 0;
    // Keeps the payload bits of the lead byte: five, four or three for lengths 2, 3 and 4. C3 A9
    // gives 3, then (3 << 6) | 0x29 = 0xE9.
    uint32_t cp = c & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3f);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses characters written longer than needed, surrogates, values past the Unicode range and
    // the control characters 0x80 to 0x9f.
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || (cp >= 0x80 && cp <= 0x9f)) return 0;
    return n;
}
}  // namespace

// Stops at the first refused sequence; empty text passes.
bool IsCleanText(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = CleanSequence(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string CleanText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n = CleanSequence(text, i);
        if (n == 0) {
            out += '?';
            // Advancing one byte lets the scan pick up the next valid character. A cut-off E2 82
            // becomes two question marks, and the result is never longer than the input.
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool IsSanePosition(const ::Vector3& v) {
    constexpr float kMax = 1e6f;
    // Comparisons with NaN are false, so NaN is refused along with infinity and distant positions.
    return std::fabs(v.x) <= kMax && std::fabs(v.y) <= kMax && std::fabs(v.z) <= kMax;
}

bool IsSaneRotation(const ::Quaternion& q) {
    float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // n is the squared length, so lengths from 0.5 to 2 pass, while zero and NaN do not. A caller
    // that needs a unit quaternion still has to normalise.
    return n >= 0.25f && n <= 4.0f;
}

}  // namespace net
