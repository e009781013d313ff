#pragma once
// What a graphic draws with. The toolkit's back end (ImGui draw lists) implements it; headless
// runs never create one. Positions are screen pixels, origin bottom-left, y up; colours are
// straight (not premultiplied) RGBA. A custom graphic (a track outline, an icon made in code)
// derives from Graphic and draws through these calls in its OnPaint.
#include <memory>
#include <string>
#include <vector>

#include "engine/math/Color.h"
#include "engine/ui/UiTypes.h"

/// RGBA8 pixels made in code (rows top to bottom), drawn by Image. The back end uploads it on
/// first use and again after Touch(); headless runs keep only the pixels.
class UiTexture {
public:
    UiTexture(int width, int height);
    /// Its GL texture (if any) is freed by the back end at the next draw.
    ~UiTexture();
    UiTexture(const UiTexture&) = delete;
    UiTexture& operator=(const UiTexture&) = delete;
    /// GL textures of destroyed UiTextures, waiting for the back end to free them.
    static std::vector<unsigned>& PendingFree();
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    std::vector<unsigned char>& Pixels() { return m_Pixels; }
    const std::vector<unsigned char>& Pixels() const { return m_Pixels; }
    void SetPixel(int x, int y, Color c);
    /// Marks the pixels changed (the back end uploads them again before the next draw).
    void Touch() { ++m_Revision; }
    int Revision() const { return m_Revision; }
    /// Back end data (the GL texture name); 0 until uploaded.
    unsigned BackendHandle = 0;
    int UploadedRevision = -1;

private:
    int m_Width, m_Height;
    std::vector<unsigned char> m_Pixels;
    int m_Revision = 0;
};

enum class FontStyle { Regular, Bold };

class UiPainter {
public:
    virtual ~UiPainter() = default;
    /// A filled quad with the given corners (counter-clockwise from bottom-left).
    virtual void Quad(Vector2 a, Vector2 b, Vector2 c, Vector2 d, Color color) = 0;
    virtual void RectFilled(const UiRect& r, Color color, float rounding = 0.0f) = 0;
    virtual void RectOutline(const UiRect& r, Color color, float thickness, float rounding = 0.0f) = 0;
    virtual void Triangle(Vector2 a, Vector2 b, Vector2 c, Color color) = 0;
    virtual void CircleFilled(Vector2 center, float radius, Color color, int segments = 0) = 0;
    virtual void Line(Vector2 a, Vector2 b, Color color, float thickness) = 0;
    virtual void Polyline(const std::vector<Vector2>& points, Color color, float thickness, bool closed) = 0;
    /// A textured quad; uv (0,0) is the texture's top-left.
    virtual void ImageQuad(UiTexture& texture, Vector2 a, Vector2 b, Vector2 c, Vector2 d,
                           Vector2 uvA, Vector2 uvB, Vector2 uvC, Vector2 uvD, Color tint) = 0;
    /// One line of text with its baseline box's top-left at `topLeft` (y up: the text extends
    /// downward from it). `pixelSize` is the font height in pixels.
    virtual void TextLine(Vector2 topLeft, const std::string& utf8, float pixelSize, FontStyle style, Color color) = 0;
    /// Clips everything until the matching PopClip (nested clips intersect).
    virtual void PushClip(const UiRect& r) = 0;
    virtual void PopClip() = 0;
};

/// Text measurement, shared by layout and drawing. Uses the same font atlas as the back end
/// (baked on the CPU on first use, so headless runs measure text the same way).
class UiFonts {
public:
    /// Width in pixels of one line at `pixelSize`.
    static float LineWidth(const std::string& utf8, float pixelSize, FontStyle style);
    /// Line height in pixels at `pixelSize` (the font's ascent to descent, about 1.17 × size).
    static float LineHeight(float pixelSize);
};
