#pragma once
// A text in the element's rect: DejaVu Sans (regular or bold) at FontSize canvas units,
// placed by Alignment, wrapped at word boundaries when WrapLines is on, and shrunk (down to
// MinFontSize) to fit the rect when BestFit is on. Unicode text in UTF-8; characters outside
// the baked ranges (Latin, Latin-1, Latin Extended-A, punctuation, arrows, a few symbols)
// draw as '?'. Every size is multiplied by UiTheme::TextScale (the player's text-size setting).
#include <string>
#include <vector>

#include "engine/ui/Graphic.h"

class Text : public Graphic {
public:
    float FontSize = 24.0f;  ///< canvas units, before the text-size setting
    FontStyle Style = FontStyle::Regular;
    TextAnchor Alignment = TextAnchor::MiddleCenter;
    bool WrapLines = false;
    bool BestFit = false;
    float MinFontSize = 10.0f;  ///< BestFit's lower bound (canvas units)
    /// Follows the text-size setting (UiTheme::TextScale); off for fixed-size labels.
    bool ScaleWithSetting = true;

    Text() { RaycastTarget = false; }

    const std::string& GetText() const { return m_Text; }
    void SetText(std::string text) { m_Text = std::move(text); }

    /// The font size actually used (after the setting and BestFit), canvas units.
    float EffectiveFontSize() const;
    /// The lines as drawn (after wrapping), for tests and layout.
    std::vector<std::string> Lines() const;
    /// Width and height the text needs at its effective size, canvas units.
    Vector2 PreferredSize() const;
    /// True when the text fits its rect (no line wider than it, all lines inside its height).
    bool Fits() const;

    void OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) override;

private:
    std::vector<std::string> Layout(float size, float width) const;
    /// The lines and size for a rect width and height (cached: texts rarely change).
    const std::vector<std::string>& Fitted(const UiRect& rect, float& size) const;
    std::string m_Text;
    struct Cache {
        std::string text;
        float fontSize = -1, minSize = -1, width = -1, height = -1;
        int flags = -1;
        float size = 0;
        std::vector<std::string> lines;
        std::vector<float> widths;  // of each line at `size`
    };
    mutable Cache m_Cache;
};
