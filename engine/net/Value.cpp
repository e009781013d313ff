/*
 * Stores typed values in a variant and keeps tables as a plain vector of key/value entries, so
 * every key lookup is a linear scan and insertion order is kept. Add and Set between them keep
 * keys unique, and Merge builds on Set. Typed reads never convert: a mismatch yields a fallback or
 * a null pointer. The two ToString overloads call each other to print nested arrays and tables.
 */
#include "engine/net/Value.h"

#include <cstdio>

#include "engine/core/Log.h"

namespace net {

// Defaulted here rather than in the header's class body because Entry is still incomplete there,
// and copying or destroying the vector needs the full type.
Table::Table() = default;
Table::Table(const Table&) = default;
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(const Table&) = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;
// Order counts: {"a"=1, "b"=2} is not equal to {"b"=2, "a"=1}.
bool Table::operator==(const Table& other) const { return m_Entries == other.m_Entries; }

bool Table::Add(const std::string& key, Value value) {
    if (Contains(key)) {
        Log::Error("Property table already has the key \"{0}\"", key);
        return false;
    }
    m_Entries.push_back(Entry{key, std::move(value)});
    return true;
}

void Table::Set(const std::string& key, Value value) {
    for (auto& e : m_Entries) {
        if (e.key == key) {
            e.value = std::move(value);
            return;
        }
    }
    m_Entries.push_back(Entry{key, std::move(value)});
}

void Table::Merge(const Table& other) {
    // {"a"=1, "b"=2} merged with {"b"=3, "c"=4} gives {"a"=1, "b"=3, "c"=4}. A null value is
    // stored like any other and does not remove its key. Merging a table into itself finds every
    // key, so the vector does not grow under the loop.
    for (auto& e : other.m_Entries) Set(e.key, e.value);
}

bool Table::Remove(const std::string& key) {
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        if (m_Entries[i].key == key) {
            // Erasing shifts the later entries down, which keeps their order but invalidates
            // pointers that Find returned for them.
            m_Entries.erase(m_Entries.begin() + static_cast<long>(i));
            return true;
        }
    }
    return false;
}

const Value* Table::Find(const std::string& key) const {
    for (auto& e : m_Entries)
        if (e.key == key) return &e.value;
    return nullptr;
}

size_t Table::Size() const { return m_Entries.size(); }

bool Value::AsBool(bool fallback) const {
    auto* p = std::get_if<bool>(&m_Data);
    return p ? *p : fallback;
}
int32_t Value::AsInt(int32_t fallback) const {
    auto* p = std::get_if<int32_t>(&m_Data);
    return p ? *p : fallback;
}
float Value::AsFloat(float fallback) const {
    // An Int holding 3 read with AsFloat(1.5f) gives 1.5, not 3.
    auto* p = std::get_if<float>(&m_Data);
    return p ? *p : fallback;
}
const std::string& Value::AsString() const {
    // Static because a reference to it is returned and must outlive the call.
    static const std::string kEmpty;
    auto* p = std::get_if<std::string>(&m_Data);
    return p ? *p : kEmpty;
}
const Bytes* Value::AsBytes() const { return std::get_if<Bytes>(&m_Data); }
::Vector3 Value::AsVector3() const {
    auto* p = std::get_if<::Vector3>(&m_Data);
    return p ? *p : ::Vector3{};
}
::Quaternion Value::AsQuaternion() const {
    auto* p = std::get_if<::Quaternion>(&m_Data);
    return p ? *p : ::Quaternion::Identity();
}
const ValueArray* Value::AsArray() const { return std::get_if<ValueArray>(&m_Data); }
const Table* Value::AsTable() const { return std::get_if<Table>(&m_Data); }

namespace {
std::string Num(double d) {
    char buf[32];
    // %g keeps six significant digits, so 1234567 prints as 1.23457e+06; the longest result fits
    // well within 32 characters.
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}
}  // namespace

std::string ToString(const Table& t) {
    std::string s = "{";
    bool first = true;
    for (auto& e : t.Entries()) {
        if (!first) s += ", ";
        first = false;
        s += "\"" + e.key + "\"=" + ToString(e.value);
    }
    return s + "}";
}

std::string ToString(const Value& v) {
    // Type() casts the variant's index, so ValueType's numbers must match the order of the
    // alternatives in Storage.
    switch (v.Type()) {
        case ValueType::Null: return "null";
        case ValueType::Bool: return v.AsBool() ? "true" : "false";
        case ValueType::Int: return std::to_string(v.AsInt());
        case ValueType::Float: return Num(v.AsFloat());
        case ValueType::String: return "\"" + v.AsString() + "\"";
        case ValueType::Bytes: return "bytes[" + std::to_string(v.AsBytes()->size()) + "]";
        case ValueType::Vector3: {
            auto p = v.AsVector3();
            return "(" + Num(p.x) + ", " + Num(p.y) + ", " + Num(p.z) + ")";
        }
        case ValueType::Quaternion: {
            auto q = v.AsQuaternion();
            return "(" + Num(q.x) + ", " + Num(q.y) + ", " + Num(q.z) + ", " + Num(q.w) + ")";
        }
        case ValueType::Array: {
            std::string s = "[";
            bool first = true;
            for (auto& e : *v.AsArray()) {
                if (!first) s += ", ";
                first = false;
                s += ToString(e);
            }
            return s + "]";
        }
        case ValueType::Table: return ToString(*v.AsTable());
    }
    // Reached by a variant left valueless after a throwing assignment, whose index matches no
    // case.
    return "?";
}

}  // namespace net
