#pragma once
// Base of everything an element draws: a colour (multiplied with the state tint of a
// selectable and the alpha of enclosing CanvasGroups) and whether it catches pointer hits.
#include "engine/core/Component.h"
#include "engine/math/Color.h"
#include "engine/ui/UiPainter.h"
#include "engine/ui/UiTypes.h"

class RectTransform;

class Graphic : public Component {
public:
    /// Pointer hits on this graphic's rect reach the element (and its selectable).
    bool RaycastTarget = true;

    Color GetColor() const { return m_Color; }
    void SetColor(Color c) { m_Color = c; }
    /// Tint set by a selectable's colour transition (ColorBlock), multiplied in at drawing.
    Color StateTint() const { return m_Tint; }
    void SetStateTint(Color c) { m_Tint = c; }

    RectTransform* Rect() const;
    /// The colour it is drawn with now: colour × tint × the alpha of enclosing CanvasGroups
    /// (as the draw pass found it; a graphic never drawn has full alpha).
    Color DrawColor() const;
    /// Set by the draw pass before OnPaint: the product of the enclosing CanvasGroup alphas.
    void SetGroupAlpha(float a) { m_GroupAlpha = a; }

    /// Draws the graphic in screen pixels. `rect` is the element's rect in its local units
    /// (relative to its pivot), `toScreen` maps local units to pixels and `scale` is the pixels
    /// per local unit (for sizes such as text and outline widths).
    virtual void OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) = 0;
    /// Hit filter: false lets a hit at this screen point pass through (default: always hit).
    virtual bool IsRaycastLocationValid(Vector2 screenPoint) const {
        (void)screenPoint;
        return true;
    }

private:
    Color m_Color = Color::White();
    Color m_Tint = Color::White();
    float m_GroupAlpha = 1.0f;
};

/// Multiplies the alpha of everything below it and can switch its subtree off for input.
/// Show/hide tweens of windows fade through it.
class CanvasGroup : public Component {
public:
    float Alpha = 1.0f;
    /// False: selectables below it cannot be used (drawn as they are, not disabled-looking).
    bool Interactable = true;
    /// False: pointer hits pass through the subtree.
    bool BlocksRaycasts = true;
    /// Alpha, interactable and raycast state of an element from every group above it.
    static float AlphaOf(const GameObject* element);
    static bool InteractableOf(const GameObject* element);
    static bool BlocksRaycastsOf(const GameObject* element);
};

/// A subtree that takes all input while it is active (a message box, an open drop-down):
/// pointer hits and navigation outside the topmost live modal are ignored.
class UiModal : public Component {
public:
    ~UiModal() override;
    void OnEnable() override;
    void OnDisable() override;
    /// The most recently enabled live modal, or nullptr.
    static UiModal* Top();
    /// True when `element` may receive input (no modal, or inside the top modal).
    static bool AllowsInput(const GameObject* element);
};

/// Clips its children's drawing and pointer hits to its own rect (scroll views).
class RectMask : public Component {};
