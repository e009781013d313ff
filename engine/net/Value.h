#pragma once
// Typed values of the room service: what room and player properties, event contents, remote
// call arguments, creation data and state stream items are made of. The same types travel
// between every client and the server; docs/protocol.md gives their wire form.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"

namespace net {

enum class ValueType : uint8_t {
    Null = 0,
    Bool = 1,
    Int = 2,     // 32-bit signed
    Float = 3,   // 32-bit IEEE
    String = 4,  // UTF-8 bytes
    Bytes = 5,
    Vector3 = 6,
    Quaternion = 7,
    Array = 8,
    Table = 9,
};

class Value;
using ValueArray = std::vector<Value>;
using Bytes = std::vector<uint8_t>;

/// A table of values keyed by short text, in insertion order (the order in which a change
/// was written is the order in which every receiver sees it).
class Table {
public:
    struct Entry;
    Table();
    Table(const Table&);
    Table(Table&&) noexcept;
    Table& operator=(const Table&);
    Table& operator=(Table&&) noexcept;
    ~Table();
    bool operator==(const Table& other) const;

    /// Adds a new key; a key already present is refused (logged, table unchanged).
    bool Add(const std::string& key, Value value);
    /// Sets a key, replacing its value in place or appending it.
    void Set(const std::string& key, Value value);
    /// Sets every entry of `other` in its order (a property change applied to a table).
    void Merge(const Table& other);
    bool Remove(const std::string& key);
    bool Contains(const std::string& key) const { return Find(key) != nullptr; }
    /// The value of `key`, or nullptr; transient, do not store across changes.
    const Value* Find(const std::string& key) const;
    size_t Size() const;
    bool Empty() const { return Size() == 0; }
    const std::vector<Entry>& Entries() const { return m_Entries; }

private:
    std::vector<Entry> m_Entries;
};

class Value {
public:
    using Storage = std::variant<std::monostate, bool, int32_t, float, std::string, Bytes, ::Vector3,
                                 ::Quaternion, ValueArray, Table>;
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_Data(b) {}
    Value(int32_t i) : m_Data(i) {}
    Value(float f) : m_Data(f) {}
    Value(const char* s) : m_Data(std::string(s ? s : "")) {}
    Value(std::string s) : m_Data(std::move(s)) {}
    Value(Bytes b) : m_Data(std::move(b)) {}
    Value(const ::Vector3& v) : m_Data(v) {}
    Value(const ::Quaternion& q) : m_Data(q) {}
    Value(ValueArray a) : m_Data(std::move(a)) {}
    Value(Table t) : m_Data(std::move(t)) {}

    ValueType Type() const { return static_cast<ValueType>(m_Data.index()); }
    bool IsNull() const { return Type() == ValueType::Null; }
    bool Is(ValueType t) const { return Type() == t; }
    bool operator==(const Value& other) const { return m_Data == other.m_Data; }

    // Typed reads: the value when it has that type, otherwise the fallback.
    bool AsBool(bool fallback = false) const;
    int32_t AsInt(int32_t fallback = 0) const;
    float AsFloat(float fallback = 0.0f) const;
    const std::string& AsString() const;  // empty text for any other type
    const Bytes* AsBytes() const;
    ::Vector3 AsVector3() const;
    ::Quaternion AsQuaternion() const;
    const ValueArray* AsArray() const;
    const Table* AsTable() const;

    const Storage& Data() const { return m_Data; }

private:
    Storage m_Data;
};

struct Table::Entry {
    std::string key;
    Value value;
    bool operator==(const Entry&) const = default;
};

/// Text form for logs and test messages, e.g. {"tn"="Track1", "ir"=true}.
std::string ToString(const Value& v);
std::string ToString(const Table& t);

}  // namespace net
