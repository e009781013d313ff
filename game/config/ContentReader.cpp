/*
 * Turns JSON text into a document and hands out its fields after checking type and range.
 * ParseFile loads the bytes and passes them to ParseText, which drives DocumentBuilder through the
 * parser's events; the field methods then look up values in the finished document through Find.
 * All faults go through Fail, which appends to an error list owned by the caller and counts them
 * for this reader. The field methods write their result after every check has passed, so a fault
 * leaves the caller's default in place.
 */
#include "game/config/ContentReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/core/Format.h"

namespace GameBalance {

using nlohmann::json;

namespace {

// Builds the document from the parser's events, so that no fault of the text ever leaves the
// library as an exception, and so that what the library lets pass is caught with its field:
// a key given twice (the library would keep the last silently), nesting too deep for the
// readers, and numbers too large for a double (the library reports those as a parse error).
class DocumentBuilder {
public:
    // Keeps references to all three arguments, so they must outlive the parse. The text is needed
    // just to turn an error position into a line and column.
    DocumentBuilder(json& root, ContentReader& reader, const std::string& text)
        : m_Root(root), m_Reader(reader), m_Text(text) {}

    bool null(std::nullptr_t = nullptr) { return Put(json(nullptr)); }
    bool boolean(bool v) { return Put(json(v)); }
    bool number_integer(json::number_integer_t v) { return Put(json(v)); }
    bool number_unsigned(json::number_unsigned_t v) { return Put(json(v)); }
    bool number_float(json::number_float_t v, const json::string_t&) {
        // Returning false from an event stops the parse.
        if (!std::isfinite(v)) return TooLarge(ContentReader::Plain(v));
        return Put(json(v));
    }
    bool string(json::string_t& v) { return Put(json(std::move(v))); }
    bool binary(json::binary_t&) { return Put(json(nullptr)); }  // not produced by JSON text
    bool start_object(std::size_t) { return Open(json::object()); }
    bool start_array(std::size_t) { return Open(json::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(json::string_t& k) {
        Level& top = m_Stack.back();
        // Remembered until the value arrives in the next event: Insert stores under it and Path
        // names it in faults.
        top.key = k;
        // The parse goes on, so later faults are found too. m_Faults is what makes ParseText
        // refuse the document in the end.
        if (top.node->contains(k)) {
            m_Reader.Fail(Path(), "given twice in one object");
            m_Faults = true;
        }
        return true;
    }
    bool parse_error(std::size_t position, const std::string& token, const json::exception& e) {
        m_Faults = true;
        // The library reports such a number, 1e999 for instance, as an error event. It is turned
        // into a fault that names the field instead of a byte position.
        if (e.id == 406) return TooLarge(token);  // out_of_range: a number beyond a double
        // The position counts the characters read, so the offending byte is one before it. The
        // clamp keeps the loop below inside the text when the error is at its end.
        const size_t at = position > 0 ? std::min(position - 1, m_Text.size()) : 0;
        int line = 1, column = 1;
        for (size_t i = 0; i < at; ++i) {
            if (m_Text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        m_Reader.Fail("json", Format("not valid JSON at byte {0} (line {1}, column {2})", static_cast<long long>(at),
                                     line, column));
        return false;
    }

    // Needed besides the parser's own result, because a repeated key does not stop the parse.
    bool Faults() const { return m_Faults; }

private:
    // One open object or array. The pointer into the parent stays valid because nothing is added
    // to a parent while its child is open; adding to an array could move its elements.
    struct Level {
        json* node;
        std::string key;
    };

    bool TooLarge(const std::string& number) {
        m_Faults = true;
        // Cut to 40 characters, so a number with thousands of digits does not flood the message.
        m_Reader.Fail(Path(), (number.size() > 40 ? number.substr(0, 40) + "..." : number) + " is too large a number");
        return false;
    }
    // Puts the value where the parser stands: at the root, under the current key or at the end of
    // the array. It returns the stored value's address, which Open keeps for the children.
    json* Insert(json&& value) {
        if (m_Stack.empty()) {
            m_Root = std::move(value);
            return &m_Root;
        }
        Level& top = m_Stack.back();
        if (top.node->is_object()) {
            // For a repeated key this is the existing slot, so the later value replaces the
            // earlier one.
            json& slot = (*top.node)[top.key];
            slot = std::move(value);
            return &slot;
        }
        top.node->push_back(std::move(value));
        return &top.node->back();
    }
    bool Put(json&& value) {
        Insert(std::move(value));
        return true;
    }
    bool Open(json&& container) {
        // Tested before inserting, so 64 open levels are accepted and the 65th is refused. This
        // bounds the depth of the tree that later code has to walk.
        if (m_Stack.size() >= kMaxDepth) {
            m_Faults = true;
            m_Reader.Fail(Path(), Format("nested deeper than {0} levels", static_cast<int>(kMaxDepth)));
            return false;
        }
        json* node = Insert(std::move(container));
        m_Stack.push_back({node, ""});
        return true;
    }
    bool Close() {
        m_Stack.pop_back();
        return true;
    }
    /// The field being read, written as the readers write it ("layout.points[2].x"), or "json"
    /// for the document itself.
    std::string Path() const {
        std::string p;
        for (size_t i = 0; i < m_Stack.size(); ++i) {
            const json& node = *m_Stack[i].node;
            if (node.is_object()) {
                const std::string& k = m_Stack[i].key;
                p = ContentReader::Join(p, k);
            } else {
                // An open child is already in the array, so its index is size - 1. A value that
                // failed before being inserted would get index size. With the third point open,
                // size 3 gives [2].
                p += Format("[{0}]", static_cast<long long>(node.size() - (i + 1 < m_Stack.size() ? 1 : 0)));
            }
        }
        return p.empty() ? "json" : p;
    }

    static constexpr size_t kMaxDepth = 64;
    json& m_Root;
    ContentReader& m_Reader;
    const std::string& m_Text;
    std::vector<Level> m_Stack;
    bool m_Faults = false;
};

// Content files are a few kilobytes; a bigger one is no content file.
constexpr std::streamoff kMaxFileBytes = 16 * 1024 * 1024;

}  // namespace

void ContentReader::Fail(const std::string& field, const std::string& reason) {
    ++m_Faults;
    // The count covers this reader alone, while the list may hold faults of other readers too.
    m_Errors.push_back(m_File + ": " + field + ": " + reason);
}

bool ContentReader::ParseFile(json& out) {
    // Binary mode avoids newline translation, so the size and the byte positions in messages match
    // the file on disk.
    std::ifstream in(m_File, std::ios::binary);
    if (!in) {
        Fail("file", "cannot be read");
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // Checked before the text is read, so an oversized file is not loaded into memory.
    if (size > kMaxFileBytes) {
        Fail("file", Format("{0} bytes is too large for a content file (at most {1})", static_cast<long long>(size),
                            static_cast<long long>(kMaxFileBytes)));
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return ParseText(text.str(), out);
}

bool ContentReader::ParseText(const std::string& text, json& out) {
    // Drops what the caller's variable held, so one variable can serve several files.
    out = json();
    DocumentBuilder builder(out, *this, text);
    // The last two flags make anything after the document an error and refuse comments in the
    // text, which is why notes are written as '_' keys.
    const bool parsed = json::sax_parse(text, &builder, json::input_format_t::json, true, false);
    if (!parsed || builder.Faults()) {
        // Throws away the half-built document, so a caller that ignores the result finds null and
        // not partial data.
        out = json();
        return false;
    }
    // Text such as [1, 2] is valid JSON, but the readers look fields up by key and need an object.
    if (!out.is_object()) {
        Fail("json", "the file must hold one JSON object");
        return false;
    }
    return true;
}

void ContentReader::OnlyKeys(const json& obj, const std::string& path, std::initializer_list<const char*> keys) {
    // Leaves a wrong type to the method that reads the value, so it is not reported twice.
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
    // On a value that is not an object, find gives end(), so the field counts as missing. An
    // explicit null counts as missing too and keeps the default.
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        if (required) Fail(Join(path, key), "required field is missing");
        return nullptr;
    }
    return &*it;
}

std::string ContentReader::Plain(double v) {
    char buf[64];
    // Fixed notation for any number a designer writes by hand; the shortest form that reads back
    // as the same value ("0.1", "1800"), never "1.8e+03".
    const bool fixed = std::fabs(v) < 1e15;
    // to_chars ignores the locale, so the decimal sign is always a point. If the digits do not fit
    // the buffer, as with 1e-100 in fixed form, the result is "?".
    auto res = fixed ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                     : std::to_chars(buf, buf + sizeof buf, v);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("?");
}

std::string ContentReader::Plain(float v) {
    char buf[64];
    // A separate float version, because 0.1f widened to double would print as 0.10000000149011612.
    const bool fixed = std::fabs(v) < 1e15f;
    auto res = fixed ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                     : std::to_chars(buf, buf + sizeof buf, v);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("?");
}

bool ContentReader::Float(const json& obj, const std::string& path, const char* key, float& out, float min, float max,
                          bool required) {
    const json* v = Find(obj, path, key, required);
    if (!v) return false;
    if (!v->is_number()) {
        Fail(Join(path, key), "expected a number");
        return false;
    }
    float f = 0.0f;
    if (!FloatValue(*v, Join(path, key), f)) return false;
    // Compared as the game will hold it: 0.1 is the same number as a limit of 0.1.
    if (!(f >= min && f <= max)) {
        // Shows the number as the file gave it, not as rounded to float.
        Fail(Join(path, key), Plain(v->get<double>()) + " is out of range " + Plain(min) + ".." + Plain(max));
        return false;
    }
    out = f;
    return true;
}

bool ContentReader::FloatValue(const json& v, const std::string& field, float& out) {
    const double d = v.get<double>();
    // Checked while still a double, since converting a value beyond the float range is undefined
    // behaviour.
    if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        Fail(field, Plain(d) + " is too large a number");
        return false;
    }
    out = static_cast<float>(d);
    return true;
}

bool ContentReader::Int(const json& obj, const std::string& path, const char* key, int& out, int min, int max,
                        bool required) {
    const json* v = Find(obj, path, key, required);
    if (!v) return false;
    // A number written with a fraction part is stored as floating point, so 3.0 is refused as well
    // as 3.5.
    if (!v->is_number_integer()) {
        Fail(Join(path, key), "expected a whole number");
        return false;
    }
    long long n = 0;
    if (v->is_number_unsigned()) {
        const unsigned long long u = v->get<unsigned long long>();
        // Values above the signed maximum are clamped to it. A plain cast could turn
        // 18446744073709551615 into -1, which might pass a range check; clamped, it exceeds any
        // int limit.
        n = u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                ? std::numeric_limits<long long>::max()
                : static_cast<long long>(u);
    } else {
        n = v->get<long long>();
    }
    if (n < min || n > max) {
        Fail(Join(path, key), Format("{0} is out of range {1}..{2}", n, static_cast<long long>(min),
                                     static_cast<long long>(max)));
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
    // An empty text gets here unless nonEmpty is set, and then replaces the default.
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
            // Goes on so that all bad elements are reported, but the list is handed over complete
            // or not at all. Callers rely on this when they use the index as the position in the
            // file.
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
    // Alpha starts at 1 and stays so when three channels are given.
    float c[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < v.size(); ++i) {
        // Channels are fractions, so [255, 0, 0] is refused.
        if (!v[i].is_number() || v[i].get<double>() < 0.0 || v[i].get<double>() > 1.0) {
            Fail(field, "each channel must be a number 0..1");
            return false;
        }
        c[i] = v[i].get<float>();
    }
    out = Color(c[0], c[1], c[2], c[3]);
    return true;
}

bool ContentReader::Vector(const json& obj, const std::string& path, const char* key, Vector3& out, float limit) {
    const json* v = Find(obj, path, key, false);
    if (!v) return false;
    if (!v->is_array() || v->size() != 3 || !(*v)[0].is_number() || !(*v)[1].is_number() || !(*v)[2].is_number()) {
        Fail(Join(path, key), "expected [x, y, z]");
        return false;
    }
    float c[3];
    for (int i = 0; i < 3; ++i) {
        const std::string field = Format("{0}[{1}]", Join(path, key), i);
        if (!FloatValue((*v)[i], field, c[i])) return false;
        // The limit is symmetric and inclusive: a limit of 10 accepts -10 and 10.
        if (std::fabs(c[i]) > limit) {
            Fail(field, Plain((*v)[i].get<double>()) + " is out of range " + Plain(-limit) + ".." + Plain(limit));
            return false;
        }
    }
    out = Vector3(c[0], c[1], c[2]);
    return true;
}

bool ContentReader::LayerMask(const json& obj, const std::string& path, const char* key, int& out) {
    const json* v = Find(obj, path, key, false);
    if (!v) return false;
    if (!v->is_array()) {
        Fail(Join(path, key), "expected a list of layer numbers 0..31");
        return false;
    }
    // Built unsigned so that layer 31, the top bit, can be shifted and set like the others.
    uint32_t mask = 0;
    for (const json& e : *v) {
        if (!e.is_number_integer() || e.get<long long>() < 0 || e.get<long long>() > 31) {
            Fail(Join(path, key), "expected a list of layer numbers 0..31");
            return false;
        }
        // The list [0, 3] gives 1 | 8 = 9. A repeated layer sets the same bit again, and an empty
        // list gives 0.
        mask |= 1u << e.get<int>();
    }
    out = static_cast<int>(mask);
    return true;
}

const json* ContentReader::Object(const json& obj, const std::string& path, const char* key, bool required) {
    const json* v = Find(obj, path, key, required);
    // nullptr covers both absence and a wrong type, so callers need a single test. The pointer
    // refers into `obj` and is valid as long as that document is unchanged.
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
