/*
 * Replaces numbered holes in a text with rendered arguments. FormatArgs scans the text once and
 * passes whatever follows a hole's colon to FormatArg::Render, which chooses between default text,
 * a letter form such as F2, and a custom pattern of 0 and #. The F and N forms and the patterns
 * round through Fixed, and grouping is applied to the finished digits.
 */
#include "engine/core/Format.h"

#include <cmath>
#include <cstdio>

namespace {

// A comma follows a digit when the integer digits left after it are a nonzero multiple of three:
// "-1234567.5" becomes "-1,234,567.5".
std::string GroupThousands(const std::string& digits) {
    // digits may start with '-' and may carry a fraction after '.'
    size_t start = digits[0] == '-' ? 1 : 0;
    size_t dot = digits.find('.');
    size_t intEnd = dot == std::string::npos ? digits.size() : dot;
    std::string out = digits.substr(0, start);
    for (size_t i = start; i < intEnd; ++i) {
        out += digits[i];
        size_t remaining = intEnd - i - 1;
        if (remaining > 0 && remaining % 3 == 0) out += ',';
    }
    out += digits.substr(intEnd);
    return out;
}

std::string Fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // A small negative can round to zero: -0.001 with 2 decimals prints "-0.00" and loses its sign
    // here, while "-0.05" keeps it.
    if (s == "-0" || (s.rfind("-0.", 0) == 0 && s.find_first_not_of("-0.") == std::string::npos)) s.erase(0, 1);
    return s;
}

// Shortest text that reads back as the same value at the argument's own precision.
std::string General(double v, bool single) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    // 9 significant digits are enough for any float to read back unchanged, and 17 for any double.
    // Comparing as float matters: 0.1f stops at "0.1", but as a double it would need a long tail
    // of digits.
    int maxDigits = single ? 9 : 17;
    for (int p = 1; p <= maxDigits; ++p) {
        std::snprintf(buf, sizeof buf, "%.*g", p, v);
        if (single ? static_cast<float>(std::strtod(buf, nullptr)) == static_cast<float>(v)
                   : std::strtod(buf, nullptr) == v)
            break;
    }
    std::string s = buf;
    if (s == "-0") s = "0";
    return s;
}

}  // namespace

std::string FormatArg::Render(std::string_view spec) const {
    if (m_Kind == Kind::Text) return m_Text;
    double value = m_Kind == Kind::Int ? static_cast<double>(m_Int) : m_Float;
    if (spec.empty()) {
        if (m_Kind == Kind::Int) return std::to_string(m_Int);
        return General(m_Float, m_IsSingle);
    }
    char letter = spec[0];
    if ((letter == 'F' || letter == 'f' || letter == 'N' || letter == 'n' || letter == 'D' || letter == 'd') &&
        (spec.size() == 1 || std::isdigit(static_cast<unsigned char>(spec[1])))) {
        int n = spec.size() > 1 ? std::atoi(std::string(spec.substr(1)).c_str()) : -1;
        if (letter == 'D' || letter == 'd') {
            int64_t iv = m_Kind == Kind::Int ? m_Int : static_cast<int64_t>(m_Float);
            // Padding counts digits without the sign, so D3 turns -5 into "-005".
            std::string digits = std::to_string(iv < 0 ? -iv : iv);
            while (static_cast<int>(digits.size()) < n) digits.insert(digits.begin(), '0');
            return (iv < 0 ? "-" : "") + digits;
        }
        std::string s = Fixed(value, n < 0 ? 2 : n);
        return (letter == 'N' || letter == 'n') ? GroupThousands(s) : s;
    }
    // Custom pattern of '0' (digit always shown) and '#' (digit shown when needed) with an optional '.'.
    size_t dot = spec.find('.');
    std::string_view intPart = spec.substr(0, dot);
    std::string_view fracPart = dot == std::string_view::npos ? std::string_view{} : spec.substr(dot + 1);
    int minInt = 0;
    for (char c : intPart) minInt += c == '0';
    int fixedFrac = 0, optionalFrac = 0;
    for (char c : fracPart) {
        if (c == '0') ++fixedFrac;
        if (c == '#') ++optionalFrac;
    }
    bool group = intPart.find(',') != std::string_view::npos;
    std::string s = Fixed(value, fixedFrac + optionalFrac);
    // Rounding used the full number of decimals; now trailing zeros go, but only down to the fixed
    // ones. "0.0#" turns 2.50 into "2.5", and "0.##" turns 3.00 into "3", dropping the bare point
    // as well.
    if (optionalFrac > 0) {
        size_t d = s.find('.');
        size_t keep = d + 1 + fixedFrac;
        while (s.size() > keep && s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // The sign is set aside so that zeros are padded after it: "000" turns -7 into "-007".
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    size_t d = s.find('.');
    int intDigits = static_cast<int>(d == std::string::npos ? s.size() : d);
    if (intDigits == 1 && s[0] == '0' && minInt == 0) {
        s.erase(0, 1);  // "#.##" style drops a lone zero before the point
        if (s.empty()) s = "0";
    }
    while (intDigits < minInt) {
        s.insert(s.begin(), '0');
        ++intDigits;
    }
    // Runs after padding, so added zeros are grouped too: "0,000" turns 12 into "0,012".
    if (group) s = GroupThousands(s);
    return (negative ? "-" : "") + s;
}

std::string FormatArgs(std::string_view format, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(format.size() + 16);
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '{' && i + 1 < format.size() && format[i + 1] == '{') {
            out += '{';
            ++i;
            continue;
        }
        if (c == '}' && i + 1 < format.size() && format[i + 1] == '}') {
            out += '}';
            ++i;
            continue;
        }
        if (c == '{') {
            size_t close = format.find('}', i);
            if (close != std::string_view::npos) {
                std::string_view hole = format.substr(i + 1, close - i - 1);
                size_t colon = hole.find(':');
                std::string_view number = hole.substr(0, colon);
                bool numeric = !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
                if (numeric) {
                    size_t index = std::stoul(std::string(number));
                    if (index < args.size()) {
                        out += args[index].Render(colon == std::string_view::npos ? std::string_view{}
                                                                                  : hole.substr(colon + 1));
                        // The loop's own increment then steps past the closing brace.
                        i = close;
                        continue;
                    }
                }
            }
        }
        // Rejected holes also land here: only the brace is copied, and the scan goes on with the
        // next character, so "{name}" comes out as written.
        out += c;
    }
    return out;
}
