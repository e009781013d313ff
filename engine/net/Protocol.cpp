#include "engine/net/Protocol.h"

#include <cmath>
#include <cstring>

namespace net {
namespace {

class Writer {
public:
    Writer(std::string& out, const DecodeLimits& limits) : m_Out(out), m_Limits(limits) { m_Out.clear(); }
    void U8(uint8_t v) { m_Out.push_back(static_cast<char>(v)); }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v & 0xff));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void F32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    bool Text(const std::string& s, size_t max, bool shortLength) {
        if (s.size() > max) return false;
        if (shortLength) U8(static_cast<uint8_t>(s.size()));
        else U16(static_cast<uint16_t>(s.size()));
        m_Out.append(s);
        return true;
    }
    bool Val(const Value& v, int depth) {
        if (depth > m_Limits.maxDepth) return false;
        U8(static_cast<uint8_t>(v.Type()));
        switch (v.Type()) {
            case ValueType::Null: return true;
            case ValueType::Bool: U8(v.AsBool() ? 1 : 0); return true;
            case ValueType::Int: U32(static_cast<uint32_t>(v.AsInt())); return true;
            case ValueType::Float:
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
                    if (!Text(e.key, kMaxKeyBytes, true)) return false;
                    if (!Val(e.value, depth + 1)) return false;
                }
                return true;
            }
        }
        return false;
    }
    bool Fits() const { return m_Out.size() <= m_Limits.maxMessageBytes; }

private:
    std::string& m_Out;
    const DecodeLimits& m_Limits;
};

class Reader {
public:
    Reader(std::span<const uint8_t> b, const DecodeLimits& limits) : m_B(b), m_Limits(limits) {}
    DecodeError error = DecodeError::None;

    bool Fail(DecodeError e) {
        if (error == DecodeError::None) error = e;
        return false;
    }
    bool U8(uint8_t& v) {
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
        if (n > max) return Fail(DecodeError::TooLong);
        const uint8_t* p;
        if (!Raw(n, p)) return false;
        s.assign(reinterpret_cast<const char*>(p), n);
        return true;
    }
    bool Val(Value& v, int depth) {
        if (depth > m_Limits.maxDepth) return Fail(DecodeError::TooDeep);
        uint8_t tag;
        if (!U8(tag)) return false;
        switch (static_cast<ValueType>(tag)) {
            case ValueType::Null: v = Value(); return true;
            case ValueType::Bool: {
                uint8_t b;
                if (!U8(b)) return false;
                if (b > 1) return Fail(DecodeError::BadBool);
                v = Value(b == 1);
                return true;
            }
            case ValueType::Int: {
                uint32_t u;
                if (!U32(u)) return false;
                v = Value(static_cast<int32_t>(u));
                return true;
            }
            case ValueType::Float: {
                float f;
                if (!F32(f)) return false;
                v = Value(f);
                return true;
            }
            case ValueType::String: {
                std::string s;
                if (!Text(s, m_Limits.maxStringBytes, false)) return false;
                v = Value(std::move(s));
                return true;
            }
            case ValueType::Bytes: {
                uint16_t n;
                if (!U16(n)) return false;
                if (n > m_Limits.maxBytesLength) return Fail(DecodeError::TooLong);
                const uint8_t* p;
                if (!Raw(n, p)) return false;
                v = Value(Bytes(p, p + n));
                return true;
            }
            case ValueType::Vector3: {
                ::Vector3 p;
                if (!F32(p.x) || !F32(p.y) || !F32(p.z)) return false;
                v = Value(p);
                return true;
            }
            case ValueType::Quaternion: {
                ::Quaternion q;
                if (!F32(q.x) || !F32(q.y) || !F32(q.z) || !F32(q.w)) return false;
                v = Value(q);
                return true;
            }
            case ValueType::Array: {
                uint16_t n;
                if (!U16(n)) return false;
                if (n > m_Limits.maxArrayCount) return Fail(DecodeError::TooMany);
                // Every element takes at least one byte: a count beyond the rest is a lie.
                if (n > m_B.size() - m_Pos) return Fail(DecodeError::Truncated);
                ValueArray a;
                a.reserve(n);
                for (uint16_t i = 0; i < n; ++i) {
                    a.emplace_back();
                    if (!Val(a.back(), depth + 1)) return false;
                }
                v = Value(std::move(a));
                return true;
            }
            case ValueType::Table: {
                uint16_t n;
                if (!U16(n)) return false;
                if (n > m_Limits.maxTableCount) return Fail(DecodeError::TooMany);
                if (n > m_B.size() - m_Pos) return Fail(DecodeError::Truncated);
                Table t;
                for (uint16_t i = 0; i < n; ++i) {
                    std::string key;
                    if (!Text(key, kMaxKeyBytes, true)) return false;
                    Value e;
                    if (!Val(e, depth + 1)) return false;
                    if (t.Contains(key)) return Fail(DecodeError::DuplicateKey);
                    t.Set(key, std::move(e));
                }
                v = Value(std::move(t));
                return true;
            }
        }
        return Fail(DecodeError::BadType);
    }
    bool AtEnd() const { return m_Pos == m_B.size(); }

private:
    std::span<const uint8_t> m_B;
    const DecodeLimits& m_Limits;
    size_t m_Pos = 0;
};

constexpr size_t kMaxParams = 32;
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
    }
    return "?";
}

const Value& Message::Get(uint8_t key) const {
    static const Value kNull;
    auto* v = Find(key);
    return v ? *v : kNull;
}

bool EncodeMessage(const Message& m, std::string& out, const DecodeLimits& limits) {
    Writer w(out, limits);
    if (m.params.size() > kMaxParams) return false;
    w.U8(kProtocolVersion);
    w.U8(static_cast<uint8_t>(m.kind));
    w.U8(m.code);
    if (m.kind == MessageKind::Response) {
        w.U16(static_cast<uint16_t>(m.returnCode));
        std::string msg = m.debugMessage.substr(0, kMaxDebugMessage);
        w.Text(msg, kMaxDebugMessage, false);
    }
    w.U8(static_cast<uint8_t>(m.params.size()));
    for (auto& [key, value] : m.params) {
        w.U8(key);
        if (!w.Val(value, 0)) return false;
    }
    return w.Fits();
}

DecodeError DecodeMessage(std::span<const uint8_t> bytes, Message& out, const DecodeLimits& limits) {
    if (bytes.size() > limits.maxMessageBytes) return DecodeError::TooLarge;
    Reader r(bytes, limits);
    out = Message{};
    uint8_t version, kind, count;
    if (!r.U8(version) || !r.U8(kind) || !r.U8(out.code)) return r.error;
    if (version != kProtocolVersion) return DecodeError::BadKind;
    if (kind < 1 || kind > 3) return DecodeError::BadKind;
    out.kind = static_cast<MessageKind>(kind);
    if (out.kind == MessageKind::Response) {
        uint16_t rc;
        if (!r.U16(rc)) return r.error;
        out.returnCode = static_cast<int16_t>(rc);
        if (!r.Text(out.debugMessage, kMaxDebugMessage, false)) return r.error;
    }
    if (!r.U8(count)) return r.error;
    if (count > kMaxParams) return DecodeError::TooMany;
    int previous = -1;
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t key;
        if (!r.U8(key)) return r.error;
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
    if (!r.AtEnd()) return DecodeError::TrailingBytes;
    return DecodeError::None;
}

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
    auto b = [&](size_t k) { return static_cast<unsigned char>(t[k]); };
    unsigned char c = b(i);
    if (c < 0x20 || c == 0x7f) return 0;
    if (c < 0x80) return 1;
    size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    if (n == 0 || c > 0xf4 || i + n > t.size()) return 0;
    uint32_t cp = c & (0x7f >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3f);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || (cp >= 0x80 && cp <= 0x9f)) return 0;
    return n;
}
}  // namespace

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
    return std::fabs(v.x) <= kMax && std::fabs(v.y) <= kMax && std::fabs(v.z) <= kMax;
}

bool IsSaneRotation(const ::Quaternion& q) {
    float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return n >= 0.25f && n <= 4.0f;
}

}  // namespace net
