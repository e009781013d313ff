/*
 * Breaks text into lines, shrinks it to fit if asked, and paints it aligned in its rect. Layout
 * does the wrapping for a given size and width; Fitted repeats it at smaller sizes and keeps the
 * result in m_Cache, so unchanged text is not measured again each frame. OnPaint draws from that
 * cache, while Lines, PreferredSize and Fits lay the text out again at the size Fitted settled on.
 * Measuring is in local units; only painting converts to pixels.
 */
#include "engine/ui/Text.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/RectTransform.h"
#include "engine/ui/UiLayout.h"
#include "engine/ui/UiTheme.h"

namespace {

float Scaled(const Text& t, float size) { return t.ScaleWithSetting ? size * UiTheme::Current().TextScale : size; }

// Empty parts are kept: "a\n" gives "a" and "", and an empty string gives one empty line.
std::vector<std::string> SplitParagraphs(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t nl = s.find('\n', start);
        out.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

}  // namespace

// Fills each line greedily, breaking at spaces. A single word wider than the width is not split;
// it gets a line of its own and sticks out.
std::vector<std::string> Text::Layout(float size, float width) const {
    std::vector<std::string> lines;
    for (const std::string& para : SplitParagraphs(m_Text)) {
        if (!WrapLines || UiFonts::LineWidth(para, size, Style) <= width) {
            lines.push_back(para);
            continue;
        }
        std::string line;
        size_t i = 0;
        // The end position is allowed so that a paragraph ending in a space still yields its last,
        // empty word and the loop finishes through the break.
        while (i <= para.size()) {
            size_t sp = para.find(' ', i);
            std::string word = para.substr(i, sp == std::string::npos ? std::string::npos : sp - i);
            std::string candidate = line.empty() ? word : line + " " + word;
            if (!line.empty() && UiFonts::LineWidth(candidate, size, Style) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            if (sp == std::string::npos) break;
            i = sp + 1;
        }
        lines.push_back(line);
    }
    return lines;
}

namespace {
bool FitsAt(const Text& t, const std::vector<std::string>& lines, float size, const UiRect& r) {
    // Half a unit of tolerance keeps rounding in the measurements from forcing a smaller size.
    if (lines.size() * UiFonts::LineHeight(size) > r.height + 0.5f) return false;
    for (const auto& l : lines)
        if (UiFonts::LineWidth(l, size, t.Style) > r.width + 0.5f) return false;
    return true;
}
}  // namespace

// The returned reference points into m_Cache and holds until a later call lays out again with
// other inputs.
const std::vector<std::string>& Text::Fitted(const UiRect& r, float& size) const {
    Cache& c = m_Cache;
    const float fontSize = Scaled(*this, FontSize), minSize = Scaled(*this, MinFontSize);
    const int flags = (WrapLines ? 1 : 0) | (BestFit ? 2 : 0) | (Style == FontStyle::Bold ? 4 : 0);
    // Everything compared here affects the result; a new property that changes the layout has to
    // join this key, or old lines would be shown.
    if (c.fontSize == fontSize && c.minSize == minSize && c.width == r.width && c.height == r.height &&
        c.flags == flags && c.text == m_Text) {
        size = c.size;
        return c.lines;
    }
    size = fontSize;
    std::vector<std::string> lines = Layout(size, r.width);
    if (BestFit && !m_Text.empty()) {
        const float lo = std::min(size, minSize);
        // Each step takes off 8 percent and wraps again, since smaller text breaks elsewhere: 20,
        // 18.4, 16.9 and so on down to the minimum. At the minimum it stops even if the text still
        // does not fit. A minimum above the font size means no shrinking.
        while (size > lo && !FitsAt(*this, lines, size, r)) {
            size = std::max(lo, size * 0.92f);
            lines = Layout(size, r.width);
        }
    }
    std::vector<float> widths;
    for (const auto& l : lines) widths.push_back(UiFonts::LineWidth(l, size, Style));
    c = {m_Text, fontSize, minSize, r.width, r.height, flags, size, std::move(lines), std::move(widths)};
    return c.lines;
}

float Text::EffectiveFontSize() const {
    const RectTransform* rt = Rect();
    if (!BestFit || m_Text.empty() || !rt) return Scaled(*this, FontSize);
    float size = 0;
    Fitted(rt->Rect(), size);
    return size;
}

std::vector<std::string> Text::Lines() const {
    const RectTransform* rt = Rect();
    // Without a rect the width is practically unlimited, so only line breaks in the text split it.
    return Layout(EffectiveFontSize(), rt ? rt->Rect().width : 1e9f);
}

// Measured at the current wrapping and fitted size, so it depends on the present width of the
// rect. Empty text still has the height of one line.
Vector2 Text::PreferredSize() const {
    const float size = EffectiveFontSize();
    const auto lines = Lines();
    float w = 0;
    for (const auto& l : lines) w = std::max(w, UiFonts::LineWidth(l, size, Style));
    return {w, static_cast<float>(lines.size()) * UiFonts::LineHeight(size)};
}

bool Text::Fits() const {
    const RectTransform* rt = Rect();
    if (!rt || m_Text.empty()) return true;
    const float size = EffectiveFontSize();
    return FitsAt(*this, Lines(), size, rt->Rect());
}

void Text::OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) {
    if (m_Text.empty()) return;
    const Color color = DrawColor();
    if (color.a <= 0.001f) return;
    float size = 0;
    const std::vector<std::string>& lines = Fitted(rect, size);
    const float lh = UiFonts::LineHeight(size);
    const float total = lh * static_cast<float>(lines.size());
    const int a = static_cast<int>(Alignment);
    // The alignment value is read as a 3 by 3 grid: 5 gives row 1 and column 2, the middle row at
    // the right.
    const int row = a / 3, col = a % 3;  // row 0 upper, 1 middle, 2 lower
    // Top of the first line, with y up. In a rect 100 high, two lines of 20 centred start 50 + 20
    // = 70 above the bottom. Text that is too tall runs out below, on both sides or above,
    // depending on the row.
    float top = row == 0 ? rect.yMax() : row == 1 ? rect.y + rect.height * 0.5f + total * 0.5f : rect.y + total;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // These widths match the lines only because Fitted ran just before.
        const float w = m_Cache.widths[i];
        const float x = col == 0 ? rect.x : col == 1 ? rect.x + (rect.width - w) * 0.5f : rect.xMax() - w;
        // Rounded after the transform, so each line starts on a whole screen pixel.
        const Vector2 p = toScreen.Apply({x, top});
        painter.TextLine({std::round(p.x), std::round(p.y)}, line, size * scale, Style, color);
        top -= lh;
    }
}
