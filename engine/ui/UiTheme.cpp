/*
 * Holds the one shared look of the interface and replaces it from a JSON file. Load edits a copy
 * of the shared theme, matching keys against the two font names and two tables that pair a key
 * with a UiTheme member, and assigns the copy back once the whole file has passed. The first bad
 * entry ends the load with a message naming file and field, leaving the theme and the fonts given
 * to UiImGui as they were.
 */
#include "engine/ui/UiTheme.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/ui/UiImGui.h"

namespace {

using Json = nlohmann::json;

// On failure `out` is left untouched and `why` holds the reason, which Load puts after the file
// and field names.
bool ReadColor(const Json& v, Color& out, std::string& why) {
    // "#rrggbb", "#rrggbbaa" or [r, g, b(, a)] in 0..1.
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (s.size() != 7 && s.size() != 9) { why = "a colour is \"#rrggbb\" or \"#rrggbbaa\""; return false; }
        if (s[0] != '#') { why = "a colour text starts with #"; return false; }
        // Alpha starts opaque because the six-digit form fills just the first three entries:
        // "#ff8000" gives 255, 128, 0, 255, while "#ff800080" has a fourth pair and ends with
        // alpha 128.
        unsigned vals[4] = {0, 0, 0, 255};
        for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
            std::string hex = s.substr(1 + i * 2, 2);
            // stoul would accept a sign or stop quietly at a bad second character, so both are
            // tested first.
            if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) { why = "not a hex colour"; return false; }
            vals[i] = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
        }
        out = {vals[0] / 255.0f, vals[1] / 255.0f, vals[2] / 255.0f, vals[3] / 255.0f};
        return true;
    }
    if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
        float c[4] = {0, 0, 0, 1};
        for (size_t i = 0; i < v.size(); ++i) {
            if (!v[i].is_number()) { why = "colour components are numbers"; return false; }
            c[i] = v[i].get<float>();
            if (c[i] < 0 || c[i] > 1) { why = "colour components run 0..1"; return false; }
        }
        out = {c[0], c[1], c[2], c[3]};
        return true;
    }
    why = "expected \"#rrggbb\" or [r, g, b, a]";
    return false;
}

}  // namespace

UiTheme& UiTheme::Current() {
    static UiTheme theme;
    return theme;
}

void UiTheme::SetTextScale(float scale) { Current().TextScale = std::clamp(scale, 0.75f, 1.5f); }

// Focus and pointer-over share one colour here. ColorMultiplier and FadeDuration keep ColorBlock's
// defaults, 1 and 0.1 s.
ColorBlock UiTheme::ButtonColors() const {
    ColorBlock b;
    b.NormalColor = ButtonColor;
    b.HighlightedColor = ButtonHighlighted;
    b.PressedColor = ButtonPressed;
    b.SelectedColor = ButtonHighlighted;
    b.DisabledColor = ButtonDisabled;
    return b;
}

bool UiTheme::Load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    // With exceptions turned off, broken JSON comes back as a discarded value, tested below.
    Json j = Json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = path + ": not a JSON object";
        return false;
    }
    // Starting from the theme in use means a key absent from the file keeps its present value, so
    // a second file layers over the first.
    UiTheme t = Current();
    const struct {
        const char* key;
        Color UiTheme::*field;
    } colors[] = {
        {"Background", &UiTheme::Background}, {"Panel", &UiTheme::Panel}, {"PanelLight", &UiTheme::PanelLight},
        {"Text", &UiTheme::TextColor}, {"TextDim", &UiTheme::TextDim}, {"Accent", &UiTheme::Accent},
        {"Button", &UiTheme::ButtonColor}, {"ButtonHighlighted", &UiTheme::ButtonHighlighted},
        {"ButtonPressed", &UiTheme::ButtonPressed}, {"ButtonDisabled", &UiTheme::ButtonDisabled},
        {"Focus", &UiTheme::FocusColor}, {"Warning", &UiTheme::Warning}, {"Good", &UiTheme::Good},
    };
    const struct {
        const char* key;
        float UiTheme::*field;
        float min, max;
    } sizes[] = {
        {"FontSmall", &UiTheme::FontSmall, 6, 200}, {"FontNormal", &UiTheme::FontNormal, 6, 200},
        {"FontLarge", &UiTheme::FontLarge, 6, 200}, {"FontTitle", &UiTheme::FontTitle, 6, 300},
        {"ButtonHeight", &UiTheme::ButtonHeight, 16, 400}, {"Padding", &UiTheme::Padding, 0, 200},
        {"Spacing", &UiTheme::Spacing, 0, 200}, {"CornerRadius", &UiTheme::CornerRadius, 0, 100},
        {"FocusWidth", &UiTheme::FocusWidth, 1, 20}, {"FocusGap", &UiTheme::FocusGap, 0, 20},
        {"TouchTargetMin", &UiTheme::TouchTargetMin, 16, 400},
    };
    for (auto& [key, value] : j.items()) {
        bool known = false;
        if (key == "FontRegular" || key == "FontBold") {
            known = true;
            if (!value.is_string() || value.get<std::string>().empty()) {
                error = path + ": " + key + ": expected a font file name";
                return false;
            }
            namespace fs = std::filesystem;
            std::string file = value.get<std::string>();
            // A font lying next to the theme file wins; otherwise the name is passed on as
            // written. An absolute name replaces the folder in this join, and the error_code
            // overload reports a file system error without throwing.
            fs::path beside = fs::path(path).parent_path() / file;
            std::error_code ec;
            if (fs::exists(beside, ec)) file = beside.string();
            (key == "FontRegular" ? t.FontRegular : t.FontBold) = file;
        }
        for (auto& c : colors) {
            if (key != c.key) continue;
            known = true;
            std::string why;
            if (!ReadColor(value, t.*(c.field), why)) {
                error = path + ": " + key + ": " + why;
                return false;
            }
        }
        for (auto& s : sizes) {
            if (key != s.key) continue;
            known = true;
            if (!value.is_number() || value.get<float>() < s.min || value.get<float>() > s.max) {
                error = path + ": " + key + ": expected a number from " + std::to_string(static_cast<int>(s.min)) +
                        " to " + std::to_string(static_cast<int>(s.max));
                return false;
            }
            t.*(s.field) = value.get<float>();
        }
        // A misspelt key fails the whole load instead of being silently skipped.
        if (!known) {
            error = path + ": " + key + ": unknown field";
            return false;
        }
    }
    // No key sets TextScale, so the player's choice outlives a theme change.
    t.TextScale = Current().TextScale;
    Current() = t;
    UiImGui::SetFontFiles(t.FontRegular, t.FontBold);
    return true;
}
