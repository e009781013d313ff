/*
 * Owns the ImGui context and the font atlas behind the interface's text, and measures text with
 * the same fonts. Setters only record a wish and mark the atlas dirty; the next EnsureContext,
 * which FontFor and Reference call first, bakes it. A bake replaces the fonts, so an ImFont
 * pointer must not be kept across it, and AtlasGeneration tells callers when one has happened. All
 * of this works on one shared State.
 */
#include "engine/ui/UiImGui.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "engine/core/Log.h"

namespace {

// Must stay in ascending order: FontFor takes the first size that is large enough, and back() is
// used as the largest.
constexpr std::array<float, 4> kSizes = {16.0f, 24.0f, 36.0f, 54.0f};

struct State {
    ImGuiContext* context = nullptr;
    std::array<ImFont*, kSizes.size()> regular{};
    std::array<ImFont*, kSizes.size()> bold{};
    // One more size for big text on big screens (titles at 1080p with large text), baked
    // only while some text needs it, with the Latin-1 characters only.
    float extraSize = 0.0f;
    ImFont* extraRegular = nullptr;
    ImFont* extraBold = nullptr;
    std::string regularFile = "DejaVuSans.ttf";
    std::string boldFile = "DejaVuSans-Bold.ttf";
    int generation = 0;
    bool dirty = false;
};
State& S() {
    static State s;
    return s;
}

// Latin, Latin-1, Latin Extended-A, general punctuation, the euro sign and the few arrows,
// shapes and marks the screens use.
const ImWchar kRanges[] = {
    0x0020, 0x017F, 0x2010, 0x2027, 0x2030, 0x203A, 0x20AC, 0x20AC, 0x2190, 0x2193, 0x25B2, 0x25B2, 0x25B6, 0x25B6,
    0x25BC, 0x25BC, 0x25C0, 0x25C0, 0x25CF, 0x25CF, 0x2605, 0x2606, 0x2713, 0x2716, 0,
};
// Pairs of first and last character, ended by a zero. ImGui keeps the pointer until the atlas is
// built, so the table has to outlive the call that adds the font.
const ImWchar kLargeRanges[] = {0x0020, 0x00FF, 0x20AC, 0x20AC, 0x2190, 0x2193, 0x2713, 0x2716, 0};

// Tries the path as given, then its file name alone in the usual font folders: "fonts/A.ttf" is
// looked up as "A.ttf" there. The error code keeps a failed lookup from throwing, and an empty
// result means the file was not found.
std::string Resolve(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(file, ec)) return file;
    for (const char* dir : {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/TTF/", "/usr/local/share/fonts/"}) {
        std::string p = std::string(dir) + fs::path(file).filename().string();
        if (fs::exists(p, ec)) return p;
    }
    return {};
}

// Needs a current ImGui context. A style whose file is missing falls back to ImGui's built-in font
// at each size, so the regular and bold slots are still filled, and the warning appears once per
// style, not once per size.
void BuildAtlas() {
    State& s = S();
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    const std::string files[2] = {Resolve(s.regularFile), Resolve(s.boldFile)};
    for (int style = 0; style < 2; ++style) {
        auto& fonts = style == 0 ? s.regular : s.bold;
        for (size_t i = 0; i < kSizes.size(); ++i) {
            ImFontConfig cfg;
            // Only the 16-pixel font gets double horizontal sampling, where it matters most for
            // small glyphs; the larger sizes go without it to save atlas space.
            cfg.OversampleH = kSizes[i] < 20 ? 2 : 1;
            cfg.OversampleV = 1;
            cfg.PixelSnapH = false;
            ImFont* f = nullptr;
            if (!files[style].empty()) f = io.Fonts->AddFontFromFileTTF(files[style].c_str(), kSizes[i], &cfg, kRanges);
            if (!f) {
                if (i == 0) Log::Warning("Interface font {0} not found; using the built-in font",
                                         style == 0 ? s.regularFile : s.boldFile);
                ImFontConfig d;
                d.SizePixels = kSizes[i];
                f = io.Fonts->AddFontDefault(&d);
            }
            fonts[i] = f;
        }
        ImFont*& extra = style == 0 ? s.extraRegular : s.extraBold;
        extra = nullptr;
        // Without a font file the extra size stays null, and FontFor falls back to the regular
        // sizes.
        if (s.extraSize > 0 && !files[style].empty()) {
            ImFontConfig cfg;
            cfg.OversampleH = cfg.OversampleV = 1;
            cfg.PixelSnapH = false;
            extra = io.Fonts->AddFontFromFileTTF(files[style].c_str(), s.extraSize, &cfg, kLargeRanges);
            if (extra) extra->FallbackChar = '?';
        }
    }
    io.Fonts->TexDesiredWidth = 2048;
    io.Fonts->Build();
    for (auto* f : s.regular) f->FallbackChar = '?';
    for (auto* f : s.bold) f->FallbackChar = '?';
    ++s.generation;
    s.dirty = false;
}

}  // namespace

namespace UiImGui {

void EnsureContext() {
    State& s = S();
    if (!s.context) {
        IMGUI_CHECKVERSION();
        s.context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Null names stop ImGui from writing its settings and log files.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        s.dirty = true;
    }
    // Must come before BuildAtlas, which reaches the atlas through the current context.
    ImGui::SetCurrentContext(s.context);
    if (s.dirty) BuildAtlas();
}

void DestroyContext() {
    State& s = S();
    if (!s.context) return;
    ImGui::DestroyContext(s.context);
    s.context = nullptr;
    // These fonts belonged to the atlas that went with the context. The next EnsureContext creates
    // a new context and bakes them again.
    s.regular.fill(nullptr);
    s.bold.fill(nullptr);
}

// Picks the smallest baked size that is at least 95% of the wanted one, so slight enlargement is
// accepted: 25 pixels uses the 24 font, while 26 needs 24.7 and moves up to 36. The extra font
// serves sizes above 56.7 pixels. Without it, the 54 font is scaled up.
ImFont* FontFor(FontStyle style, float pixelSize) {
    EnsureContext();
    const State& st = S();
    auto& fonts = style == FontStyle::Bold ? st.bold : st.regular;
    ImFont* extra = style == FontStyle::Bold ? st.extraBold : st.extraRegular;
    if (extra && pixelSize > kSizes.back() * 1.05f) return extra;
    for (size_t i = 0; i < kSizes.size(); ++i)
        if (kSizes[i] >= pixelSize * 0.95f) return fonts[i];
    return fonts.back();
}

ImFont* Reference(FontStyle style) {
    EnsureContext();
    return style == FontStyle::Bold ? S().bold.back() : S().regular.back();
}

void SetLargestPixelSize(float px) {
    State& s = S();
    // Above about 60.5 pixels the size is rounded up to a multiple of 8, with 128 as the limit: 70
    // asks for 72.
    const float wanted = px > kSizes.back() * 1.12f ? std::min(128.0f, std::ceil(px / 8.0f) * 8.0f) : 0.0f;
    if (wanted == s.extraSize) return;
    // Only grow, or drop it when it is far from needed: a window dragged wider must not
    // rebake the atlas every frame.
    if (wanted > s.extraSize || (wanted == 0.0f && px < kSizes.back()) || wanted < s.extraSize * 0.7f) {
        s.extraSize = wanted;
        s.dirty = true;
    }
}

void SetFontFiles(const std::string& regular, const std::string& bold) {
    State& s = S();
    if (s.regularFile == regular && s.boldFile == bold) return;
    s.regularFile = regular;
    s.boldFile = bold;
    s.dirty = true;
}

// Rises once per bake. A change that is still pending is not counted until the next EnsureContext.
int AtlasGeneration() { return S().generation; }

}  // namespace UiImGui

// Measures in the largest regular bake and scales the result, so widths grow evenly with size
// whichever font is drawn: 270 units at 54 pixels become 120 at 24. The huge width limit keeps the
// line from being cut off.
float UiFonts::LineWidth(const std::string& utf8, float pixelSize, FontStyle style) {
    if (utf8.empty() || pixelSize <= 0) return 0.0f;
    ImFont* f = UiImGui::Reference(style);
    ImVec2 size = f->CalcTextSizeA(f->FontSize, 1e9f, 0.0f, utf8.c_str(), utf8.c_str() + utf8.size());
    return size.x * pixelSize / f->FontSize;
}

float UiFonts::LineHeight(float pixelSize) {
    ImFont* f = UiImGui::Reference(FontStyle::Regular);
    // Descent is negative in ImGui, so subtracting it adds the part below the baseline. The
    // regular font's height is used for bold text too.
    return (f->Ascent - f->Descent) * pixelSize / f->FontSize;
}
