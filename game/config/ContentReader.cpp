#include "game/config/ContentReader.h"

#include <fstream>
#include <sstream>

#include "engine/core/Format.h"

namespace GameBalance {

using nlohmann::json;

void ContentReader::Fail(const std::string& field, const std::string& reason) {
    ++m_Faults;
    m_Errors.push_back(m_File + ": " + field + ": " + reason);
}

bool ContentReader::ParseFile(json& out) {
    std::ifstream in(m_File, std::ios::binary);
    if (!in) {
        Fail("file", "cannot be read");
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    // The library reports syntax errors by exception; this is the one place they are caught.
    try {
        out = json::parse(text.str());
    } catch (const json::parse_error& e) {
        Fail("json", Format("not valid JSON at byte {0}", static_cast<long long>(e.byte)));
        return false;
    }
    if (!out.is_object()) {
        Fail("json", "the file must hold one JSON object");
        return false;
    }
    return true;
}

void ContentReader::OnlyKeys(const json& obj, const std::string& path, std::initializer_list<const char*> keys) {
    if (!obj.is_object()) return;
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const std::string& k = it.key();
        if (!k.empty() && k[0] == '_') continue;
        bool known = false;
        for (const char* allowed : keys)
            if (k == allowed) known = true;
        if (!known) Fail(Join(path, k), "unknown field");
    }
}

const json* ContentReader::Find(const json& obj, const std::string& path, const char* key, bool required) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        if (required) Fail(Join(path, key), "required field is missing");
        return nullptr;
    }
    return &*it;
}

bool ContentReader::Float(const json& obj, const std::string& path, const char* key, float& out, float min, float max,
                          bool required) {
    const json* v = Find(obj, path, key, required);
    if (!v) return false;
    if (!v->is_number()) {
        Fail(Join(path, key), "expected a number");
        return false;
    }
    const double d = v->get<double>();
    if (!(d >= min && d <= max)) {
        Fail(Join(path, key), Format("{0} is out of range {1}..{2}", d, min, max));
        return false;
    }
    out = static_cast<float>(d);
    return true;
}

bool ContentReader::Int(const json& obj, const std::string& path, const char* key, int& out, int min, int max,
                        bool required) {
    const json* v = Find(obj, path, key, required);
    if (!v) return false;
    if (!v->is_number_integer()) {
        Fail(Join(path, key), "expected a whole number");
        return false;
    }
    long long n = 0;
    if (v->is_number_unsigned()) {
        const unsigned long long u = v->get<unsigned long long>();
        n = u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                ? std::numeric_limits<long long>::max()
                : static_cast<long long>(u);
    } else {
        n = v->get<long long>();
    }
    if (n < min || n > max) {
        Fail(Join(path, key), Format("{0} is out of range {1}..{2}", n, min, max));
        return false;
    }
    out = static_cast<int>(n);
    return true;
}

bool ContentReader::Bool(const json& obj, const std::string& path, const char* key, bool& out, bool required) {
    const json* v = Find(obj, path, key, required);
    if (!v) return false;
    if (!v->is_boolean()) {
        Fail(Join(path, key), "expected true or false");
        return false;
    }
    out = v->get<bool>();
    return true;
}

bool ContentReader::String(const json& obj, const std::string& path, const char* key, std::string& out,
                           bool required, bool nonEmpty) {
    const json* v = Find(obj, path, key, required);
    if (!v) return false;
    if (!v->is_string()) {
        Fail(Join(path, key), "expected a text");
        return false;
    }
    std::string s = v->get<std::string>();
    if (nonEmpty && s.empty()) {
        Fail(Join(path, key), "must not be empty");
        return false;
    }
    out = std::move(s);
    return true;
}

bool ContentReader::StringList(const json& obj, const std::string& path, const char* key,
                               std::vector<std::string>& out, bool required) {
    const json* v = Find(obj, path, key, required);
    if (!v) return false;
    if (!v->is_array()) {
        Fail(Join(path, key), "expected a list of texts");
        return false;
    }
    std::vector<std::string> list;
    bool ok = true;
    for (size_t i = 0; i < v->size(); ++i) {
        const json& e = (*v)[i];
        if (!e.is_string() || e.get<std::string>().empty()) {
            Fail(Format("{0}[{1}]", Join(path, key), static_cast<int>(i)), "expected a non-empty text");
            ok = false;
            continue;
        }
        list.push_back(e.get<std::string>());
    }
    if (ok) out = std::move(list);
    return ok;
}

bool ContentReader::ColorValue(const json& v, const std::string& field, Color& out) {
    if (!v.is_array() || v.size() < 3 || v.size() > 4) {
        Fail(field, "expected [r, g, b] or [r, g, b, a]");
        return false;
    }
    float c[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i].is_number() || v[i].get<double>() < 0.0 || v[i].get<double>() > 1.0) {
            Fail(field, "each channel must be a number 0..1");
            return false;
        }
        c[i] = v[i].get<float>();
    }
    out = Color(c[0], c[1], c[2], c[3]);
    return true;
}

bool ContentReader::Vector(const json& obj, const std::string& path, const char* key, Vector3& out) {
    const json* v = Find(obj, path, key, false);
    if (!v) return false;
    if (!v->is_array() || v->size() != 3 || !(*v)[0].is_number() || !(*v)[1].is_number() || !(*v)[2].is_number()) {
        Fail(Join(path, key), "expected [x, y, z]");
        return false;
    }
    out = Vector3((*v)[0].get<float>(), (*v)[1].get<float>(), (*v)[2].get<float>());
    return true;
}

bool ContentReader::LayerMask(const json& obj, const std::string& path, const char* key, int& out) {
    const json* v = Find(obj, path, key, false);
    if (!v) return false;
    if (!v->is_array()) {
        Fail(Join(path, key), "expected a list of layer numbers 0..31");
        return false;
    }
    uint32_t mask = 0;
    for (const json& e : *v) {
        if (!e.is_number_integer() || e.get<long long>() < 0 || e.get<long long>() > 31) {
            Fail(Join(path, key), "expected a list of layer numbers 0..31");
            return false;
        }
        mask |= 1u << e.get<int>();
    }
    out = static_cast<int>(mask);
    return true;
}

const json* ContentReader::Object(const json& obj, const std::string& path, const char* key, bool required) {
    const json* v = Find(obj, path, key, required);
    if (v && !v->is_object()) {
        Fail(Join(path, key), "expected an object");
        return nullptr;
    }
    return v;
}

const json* ContentReader::Array(const json& obj, const std::string& path, const char* key, bool required) {
    const json* v = Find(obj, path, key, required);
    if (v && !v->is_array()) {
        Fail(Join(path, key), "expected a list");
        return nullptr;
    }
    return v;
}

}  // namespace GameBalance
