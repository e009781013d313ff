#pragma once
// Composite formatting with numbered holes, as the game's fixed texts are written:
//   Format("Doble layer: {0}", 3)            -> "Doble layer: 3"
//   Format("{0:00}:{1:00}", 1, 5)            -> "01:05"
//   Format("{0:0.0} km/h", 12.345f)          -> "12.3 km/h"
//   Format("{0:F2}", 1.0f)                   -> "1.00"     ({0:D3} pads integers, {0:N0} groups thousands)
// A hole whose number has no argument is left as written; "{{" and "}}" give braces.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class FormatArg {
public:
    enum class Kind { Int, Float, Text };
    FormatArg(const std::string& s) : m_Kind(Kind::Text), m_Text(s) {}
    FormatArg(std::string_view s) : m_Kind(Kind::Text), m_Text(s) {}
    FormatArg(const char* s) : m_Kind(Kind::Text), m_Text(s ? s : "") {}
    FormatArg(bool b) : m_Kind(Kind::Text), m_Text(b ? "True" : "False") {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    FormatArg(T v) : m_Kind(Kind::Int), m_Int(static_cast<int64_t>(v)) {}
    template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FormatArg(T v) : m_Kind(Kind::Int), m_Int(static_cast<int64_t>(v)) {}
    FormatArg(float v) : m_Kind(Kind::Float), m_Float(v), m_IsSingle(true) {}
    FormatArg(double v) : m_Kind(Kind::Float), m_Float(v) {}

    /// Text of the value under a format specifier (the part after ':'; empty for default).
    std::string Render(std::string_view spec) const;

private:
    Kind m_Kind;
    int64_t m_Int = 0;
    double m_Float = 0.0;
    bool m_IsSingle = false;
    std::string m_Text;
};

std::string FormatArgs(std::string_view format, const std::vector<FormatArg>& args);

template <class... A>
std::string Format(std::string_view format, const A&... args) {
    return FormatArgs(format, std::vector<FormatArg>{FormatArg(args)...});
}
