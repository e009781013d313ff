/*
 * Paints line or bar series into a rectangle with a labelled grid. Range first fits the axes to
 * the data and widens them to round steps; OnPaint then maps data through that range to the screen
 * and draws the grid, the series and the reference line in that order, so later parts cover
 * earlier ones. Both use the same step rounding, and nothing is cached, so a change to the series
 * shows at the next paint.
 */
#include "game/ui/race/ChartGraphic.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Format.h"

namespace {
// Rounds span / steps up to 1, 2, 5 or 10 times a power of ten: a span of 130 in 4 steps gives
// 32.5, magnitude 10, step 50. A span of zero or less returns 1, which keeps it away from the
// logarithm.
float NiceStep(float span, int steps) {
    if (span <= 0.0f) return 1.0f;
    const float raw = span / static_cast<float>(steps);
    const float mag = std::pow(10.0f, std::floor(std::log10(raw)));
    for (float m : {1.0f, 2.0f, 5.0f, 10.0f})
        if (raw <= m * mag) return m * mag;
    return 10.0f * mag;
}
}  // namespace

void ChartGraphic::Range(float& xMin, float& xMax, float& yMin, float& yMax) const {
    xMin = yMin = 1e30f;
    xMax = yMax = -1e30f;
    bool bars = false;
    for (const ChartSeries& s : Series) {
        bars = bars || s.Bars;
        for (Vector2 p : s.Points) {
            xMin = std::min(xMin, p.x);
            xMax = std::max(xMax, p.x);
            yMin = std::min(yMin, p.y);
            yMax = std::max(yMax, p.y);
        }
    }
    if (ReferenceY > 0.0f) {
        yMin = std::min(yMin, ReferenceY);
        yMax = std::max(yMax, ReferenceY);
    }
    // The start values are still crossed when no series has a point; an empty chart then gets 0 to
    // 1 on both axes.
    if (xMin > xMax) xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    // Half a slot on each side keeps the first and last bars, 0.32 wide either way, inside the
    // plot.
    if (bars) {
        xMin -= 0.5f;
        xMax += 0.5f;
    }
    // Bars and speeds read from zero; lap times from a little under the fastest.
    if (bars) {
        // The floor sits one and a half spans under the shortest bar, so small differences stay
        // visible. Laps of 62 and 66 s give a span of 4, a floor of 56 and a top of 67.2, which
        // the step of 5 below widens to 55 and 70.
        const float span = std::max(1.0f, yMax - yMin);
        yMin = std::max(0.0f, yMin - span * 1.5f);
        yMax += (yMax - yMin) * 0.12f;  // room for the value above the longest bar
    } else {
        yMin = std::min(0.0f, yMin);
    }
    const float step = NiceStep(yMax - yMin, 4);
    yMin = std::floor(yMin / step) * step;
    // The small addition lifts a maximum lying exactly on a step to the next one: with step 50,
    // 200 becomes 250.
    yMax = std::ceil(yMax / step + 1e-4f) * step;
    // OnPaint divides by the x range, so a single x value must not leave it at zero.
    if (xMax - xMin < 1e-3f) xMax = xMin + 1.0f;
}

void ChartGraphic::OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) {
    const Color tint = DrawColor();
    auto mul = [&](Color c) { return Color{c.r * tint.r, c.g * tint.g, c.b * tint.b, c.a * tint.a}; };
    float xMin, xMax, yMin, yMax;
    Range(xMin, xMax, yMin, yMax);
    // Room on the left for the grid values.
    const float left = 44.0f, bottom = 24.0f;
    const UiRect plot{rect.x + left, rect.y + bottom, std::max(1.0f, rect.width - left - 4.0f),
                      std::max(1.0f, rect.height - bottom - 6.0f)};
    auto at = [&](float x, float y) {
        const float u = (x - xMin) / (xMax - xMin), v = (y - yMin) / (yMax - yMin);
        return toScreen.Apply({plot.x + u * plot.width, plot.y + v * plot.height});
    };
    // Taken from the widened range, so it can be coarser than the step Range rounded to: 0 to 250
    // gives 100, with lines at 0, 100 and 200.
    const float step = NiceStep(yMax - yMin, 4);
    const float px = LabelSize * scale;
    // The hundredth of a step keeps the last line when the float sums end slightly above yMax.
    for (float y = yMin; y <= yMax + step * 0.01f; y += step) {
        painter.Line(at(xMin, y), at(xMax, y), mul(GridColor), std::max(1.0f, scale));
        const Vector2 p = at(xMin, y);
        const std::string label = Format("{0}", static_cast<int>(std::lround(y)));
        painter.TextLine({p.x - UiFonts::LineWidth(label, px, FontStyle::Regular) - 6.0f * scale,
                          p.y + UiFonts::LineHeight(px) * 0.5f},
                         label, px, FontStyle::Regular, mul(LabelColor));
    }
    auto label = [&](Vector2 centreTop, const std::string& text) {
        painter.TextLine({centreTop.x - UiFonts::LineWidth(text, px, FontStyle::Regular) * 0.5f, centreTop.y}, text, px,
                         FontStyle::Regular, mul(LabelColor));
    };
    bool bars = false;
    for (const ChartSeries& s : Series) bars = bars || s.Bars;
    if (!bars && !Series.empty()) {
        // Distance marks along the bottom.
        const float xs = NiceStep(xMax - xMin, 6);
        // Starts at the first multiple of xs inside the range, so the marks are round distances: 3
        // to 2400 m gives 500, 1000, 1500 and 2000.
        for (float x = std::ceil(xMin / xs) * xs; x <= xMax + xs * 0.01f; x += xs)
            label(at(x, yMin) + Vector2{0, -4.0f * scale}, Format("{0}", static_cast<int>(std::lround(x))));
    }
    for (const ChartSeries& s : Series) {
        if (s.Bars) {
            const float half = 0.32f;
            for (Vector2 p : s.Points) {
                const Vector2 a = at(p.x - half, yMin), b = at(p.x + half, yMin), c = at(p.x + half, p.y),
                              d = at(p.x - half, p.y);
                painter.Quad(a, b, c, d, mul(s.Color));
                label(at(p.x, p.y) + Vector2{0, UiFonts::LineHeight(px) + 2.0f * scale}, Format("{0:0.00}", p.y));
                label(at(p.x, yMin) + Vector2{0, -4.0f * scale}, Format("Lap {0}", static_cast<int>(std::lround(p.x))));
            }
        } else if (s.Points.size() >= 2) {
            std::vector<Vector2> line;
            line.reserve(s.Points.size());
            for (Vector2 p : s.Points) line.push_back(at(p.x, p.y));
            painter.Polyline(line, mul(s.Color), 2.0f * scale, false);
        }
    }
    if (ReferenceY > 0.0f) painter.Line(at(xMin, ReferenceY), at(xMax, ReferenceY), mul({1, 1, 1, 0.9f}), 2.0f * scale);
}
