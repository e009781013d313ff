#pragma once
// Graphics of the race interface drawn in code: the track map, the rev-counter dial, the
// steering wheel of the touch scheme, and the name labels above the cars.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Color.h"
#include "engine/math/Vector.h"
#include "engine/ui/Graphic.h"

/// The track from above (the display circuit, world x to the right, z up) with a dot per car:
/// the player's larger, in the accent colour and ringed; the ghost's translucent.
class TrackMapGraphic : public Graphic {
public:
    int OutlineSamples = 64;
    float DotSize = 7.0f;  ///< canvas units

    TrackMapGraphic() { RaycastTarget = false; }
    /// The outline in map units (0..1 on the longer side, centred), built on first use.
    const std::vector<Vector2>& Outline();
    /// A world position on the map, 0..1 units (see Outline).
    Vector2 MapPoint(const Vector3& world) const;
    void Update() override;
    void OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) override;

private:
    bool Build();
    static constexpr int kTexture = 256;  ///< pixels of the outline picture
    std::shared_ptr<UiTexture> m_Texture;
    std::vector<Vector2> m_Outline;
    Vector2 m_Min, m_Size;
    bool m_Built = false;
    struct Dot {
        Vector2 p;
        int kind;  // 0 other, 1 player, 2 ghost
    };
    std::vector<Dot> m_Dots;
};

/// The rev-counter's dial: an arc of ticks from MinAngle to MaxAngle (degrees, counter-
/// clockwise from straight up), the last RedZone share in the warning colour.
class TachoDialGraphic : public Graphic {
public:
    float MinAngle = 135.0f, MaxAngle = -135.0f;
    float RedZone = 0.15f;
    int Ticks = 9;

    TachoDialGraphic() { RaycastTarget = false; }
    void OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) override;

private:
    void Build();
    std::shared_ptr<UiTexture> m_Texture;
};

/// A steering wheel: rim, three spokes and a top mark, turning with its element.
class SteerWheelGraphic : public Graphic {
public:
    void OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) override;
};

/// A triangle pointing left, right, up or down (arrow buttons), filling 60 % of the rect.
class ArrowGraphic : public Graphic {
public:
    enum class Direction { Left, Right, Up, Down } Pointing = Direction::Up;
    ArrowGraphic() { RaycastTarget = false; }
    void OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) override;
};

/// The name label of a car ("UI/NickNameInWorld"): a text and colour at the object's place in
/// the world, drawn by NameLabelsGraphic over the race view while the object is active.
class NickNameInWorld : public Component {
public:
    std::string LabelText;
    Color LabelColor = Color::White();
    void OnEnable() override;
    void OnDisable() override;
    static const std::vector<NickNameInWorld*>& Active();
};

/// Draws every active name label at its car's screen position (nearer than MaxDistance).
class NameLabelsGraphic : public Graphic {
public:
    float MaxDistance = 120.0f;  ///< m
    float FontSize = 18.0f;      ///< canvas units
    NameLabelsGraphic() { RaycastTarget = false; }
    void OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) override;
};
