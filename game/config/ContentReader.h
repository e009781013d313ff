#pragma once
// Reading fields of one JSON data file with every fault collected as
// "<file>: <field>: <reason>". A missing optional field keeps the record's default; a field of
// the wrong type or out of range is a fault. Keys starting with '_' are comments.
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/math/Color.h"
#include "engine/math/Vector.h"

namespace GameBalance {

class ContentReader {
public:
    ContentReader(std::string file, std::vector<std::string>& errors) : m_File(std::move(file)), m_Errors(errors) {}

    const std::string& File() const { return m_File; }
    void Fail(const std::string& field, const std::string& reason);
    int Faults() const { return m_Faults; }

    /// Parses the file into `out` (which must be an object); false after reporting a fault.
    /// A key given twice, a number beyond a double and nesting deeper than 64 levels are faults
    /// with their field; the library's exceptions never leave here.
    bool ParseFile(nlohmann::json& out);
    /// The same for text already in memory (named by File()).
    bool ParseText(const std::string& text, nlohmann::json& out);

    /// Reports every key of `obj` that is not listed (and is no comment) as an unknown field.
    void OnlyKeys(const nlohmann::json& obj, const std::string& path, std::initializer_list<const char*> keys);

    // Each reads obj[key] into out when present; `required` makes absence a fault. They return
    // true when a value was read.
    bool Float(const nlohmann::json& obj, const std::string& path, const char* key, float& out,
               float min = -std::numeric_limits<float>::max(), float max = std::numeric_limits<float>::max(),
               bool required = false);
    bool Int(const nlohmann::json& obj, const std::string& path, const char* key, int& out,
             int min = std::numeric_limits<int>::min(), int max = std::numeric_limits<int>::max(),
             bool required = false);
    bool Bool(const nlohmann::json& obj, const std::string& path, const char* key, bool& out, bool required = false);
    /// `nonEmpty` also rejects "".
    bool String(const nlohmann::json& obj, const std::string& path, const char* key, std::string& out,
                bool required = false, bool nonEmpty = false);
    bool StringList(const nlohmann::json& obj, const std::string& path, const char* key,
                    std::vector<std::string>& out, bool required = false);
    /// [r, g, b] or [r, g, b, a], each 0..1 (alpha defaults to 1).
    bool ColorValue(const nlohmann::json& value, const std::string& field, Color& out);
    /// [x, y, z], each within -limit..limit.
    bool Vector(const nlohmann::json& obj, const std::string& path, const char* key, Vector3& out,
                float limit = 1e5f);
    /// A mask given as a list of layer numbers 0..31.
    bool LayerMask(const nlohmann::json& obj, const std::string& path, const char* key, int& out);
    /// obj[key] as an object; absent gives nullptr (a fault when required).
    const nlohmann::json* Object(const nlohmann::json& obj, const std::string& path, const char* key,
                                 bool required = false);
    const nlohmann::json* Array(const nlohmann::json& obj, const std::string& path, const char* key,
                                bool required = false);

    /// A float of a number value that must fit the game's floats; false after a fault.
    bool FloatValue(const nlohmann::json& value, const std::string& field, float& out);
    /// A number as a person writes it: "0.1", "1800", "-5" (no exponent below 1e15).
    static std::string Plain(double v);
    static std::string Plain(float v);

    static std::string Join(const std::string& path, const std::string& key) {
        return path.empty() ? key : path + "." + key;
    }

private:
    const nlohmann::json* Find(const nlohmann::json& obj, const std::string& path, const char* key, bool required);

    std::string m_File;
    std::vector<std::string>& m_Errors;
    int m_Faults = 0;
};

}  // namespace GameBalance
