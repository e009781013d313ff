#pragma once
// A filled rectangle: a flat colour, a rounded box, a circle, or a picture made in code
// (UiTexture), optionally filled only in part (progress bars, gauges, hold-to-confirm rings).
#include <memory>

#include "engine/ui/Graphic.h"

class Image : public Graphic {
public:
    enum class Shape { Rect, RoundedRect, Circle };
    /// How FillAmount cuts the image (with Type == Filled).
    enum class FillMethod { Horizontal, Vertical, Radial360 };
    enum class ImageType { Simple, Filled };

    Shape ImageShape = Shape::Rect;
    float CornerRadius = 8.0f;  ///< canvas units, RoundedRect only
    /// Drawn as a picture when set (tinted by the colour); else a flat colour.
    std::shared_ptr<UiTexture> Texture;
    /// Keep the texture's width:height inside the rect (letterboxed) instead of stretching.
    bool PreserveAspect = false;

    ImageType Type = ImageType::Simple;
    FillMethod Method = FillMethod::Horizontal;
    /// Horizontal: 0 fills from the left, 1 from the right. Vertical: 0 from the bottom, 1 from
    /// the top. Radial360: 0 starts at the top and runs clockwise, 1 counter-clockwise.
    int FillOrigin = 0;
    /// 0..1 (clamped when drawn); the share of the image shown with Type == Filled.
    float FillAmount = 1.0f;

    /// Outline instead of a fill when > 0 (canvas units; Rect and RoundedRect).
    float OutlineWidth = 0.0f;

    void OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) override;
};
