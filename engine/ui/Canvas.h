#pragma once
// The root of an interface tree: a game object with a Canvas, and below it game objects with a
// RectTransform each. The canvas covers the whole screen and is scaled so that the interface
// keeps its proportions on every window: it is ReferenceResolution units large when the
// window has that shape, and MatchWidthOrHeight decides what gives when it has another
// (0: the width is always ReferenceResolution.x units; 1: the height is always
// ReferenceResolution.y; between: a log-space blend of the two, as most engines do).
//
// Canvases draw in ascending SortOrder (then creation order) after the 3D pass; within one,
// children draw after (over) their parent and later siblings over earlier ones. Pointer hits
// go front to back. A canvas with a RectTransform of its own gets one added at Awake.
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/UiTypes.h"

class RectTransform;

class Canvas : public Component {
public:
    Vector2 ReferenceResolution{1280.0f, 720.0f};
    float MatchWidthOrHeight = 0.5f;
    int SortOrder = 0;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    ~Canvas() override;

    /// Screen pixels per canvas unit for the current screen size.
    float ScaleFactor() const;
    /// The canvas size in canvas units (screen size / ScaleFactor).
    Vector2 Size() const;
    RectTransform* Rect() const;

    /// Live, enabled canvases of the current world, in drawing order (back to front).
    static std::vector<Canvas*> AllInDrawOrder();
};
