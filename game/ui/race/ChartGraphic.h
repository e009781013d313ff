#pragma once
// A small chart drawn by the interface: line or bar series over shared axes that fit the data,
// light grid lines with their values, and an optional horizontal reference line (a record).
// Axis captions are texts beside it; the graphic draws the numbers of its grid itself.
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Vector.h"
#include "engine/ui/Graphic.h"

struct ChartSeries {
    std::vector<Vector2> Points;  ///< x ascending
    ::Color Color{1, 1, 1, 1};
    bool Bars = false;            ///< a bar per point (x = its slot) instead of a line
};

class ChartGraphic : public Graphic {
public:
    std::vector<ChartSeries> Series;
    float ReferenceY = 0.0f;  ///< drawn when > 0
    Color GridColor{1, 1, 1, 0.15f};
    Color LabelColor{0.75f, 0.78f, 0.85f, 1};
    float LabelSize = 14.0f;  ///< canvas units

    ChartGraphic() { RaycastTarget = false; }
    void Clear() {
        Series.clear();
        ReferenceY = 0.0f;
    }
    /// The value range shown: the data's (and the reference line's), widened to round steps.
    void Range(float& xMin, float& xMax, float& yMin, float& yMax) const;

    void OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) override;
};
