// The theme file: the shipped one loads, a broken one names its field and changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "engine/ui/UiTheme.h"

// Loads theme files into the one global theme, first the shipped file, then broken ones that must
// leave it untouched, then a good partial one. The original theme is copied first and put back at
// the end.
TEST(UiThemeLoad, ShippedThemeLoadsAndBrokenFilesAreRefused) {
    const UiTheme before = UiTheme::Current();
    std::string error;
    ASSERT_TRUE(UiTheme::Load(std::string(RACER_SOURCE_DIR) + "/content/ui/theme.json", error)) << error;

    const std::string path = std::string(RACER_BINARY_DIR) + "/theme-test.json";
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"Accent": "#12345"})", "Accent: a colour is \"#rrggbb\" or \"#rrggbbaa\""},
        {R"({"Accent": "#12345z"})", "Accent: not a hex colour"},
        {R"({"Panel": [1, 2, 0]})", "Panel: colour components run 0..1"},
        {R"({"FontNormal": 2})", "FontNormal: expected a number from 6 to 200"},
        {R"({"Colour": "#ffffff"})", "Colour: unknown field"},
        {R"([1, 2])", "not a JSON object"},
    };
    // A colour set by hand after the shipped file loads, so that a refused file changing Accent
    // would show.
    UiTheme::Current().Accent = {0.1f, 0.2f, 0.3f, 1};
    for (const Case& c : cases) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // Load reads it.
        std::ofstream(path) << c.json;
        EXPECT_FALSE(UiTheme::Load(path, error)) << c.json;
        EXPECT_EQ(error, path + ": " + c.error);
        EXPECT_EQ(UiTheme::Current().Accent, Color(0.1f, 0.2f, 0.3f, 1));  // nothing of it applied
    }
    std::ofstream(path) << R"({"Accent": "#ff000080", "ButtonHeight": 64})";
    ASSERT_TRUE(UiTheme::Load(path, error)) << error;
    // The last two digits are alpha: hex 80 is 128, about 0.5 of 255.
    EXPECT_EQ(UiTheme::Current().Accent, Color(1, 0, 0, 128 / 255.0f));
    EXPECT_EQ(UiTheme::Current().ButtonHeight, 64);
    std::remove(path.c_str());
    UiTheme::Current() = before;
}
