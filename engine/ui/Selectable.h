#pragma once
// Base of every element a player can use: button, toggle, slider, drop-down, input field, and
// the game's own (press-aware touch buttons derive from Button).
//
// Every device ends in the same calls. The EventSystem calls the virtual handlers below for
// the mouse, each finger and the automation driver (pointer calls), and for keys and the
// controller through the navigation actions (OnMove, OnSubmit, OnCancel). A derived class
// overrides a handler and calls the base first when it wants the base's behaviour.
//
// States: interactable (Interactable, and every CanvasGroup above allows it), highlighted
// (a pointer is over it), pressed (a pointer that went down on it is still down and over it),
// selected (it has the navigation focus; EventSystem draws the focus ring). The target graphic
// is tinted by Colors for the current state, fading over Colors.FadeDuration of real time.
#include <vector>

#include "engine/core/Action.h"
#include "engine/core/Component.h"
#include "engine/ui/UiTypes.h"

class Graphic;
class RectTransform;

class Selectable : public Component {
public:
    enum class NavigationMode {
        Automatic,  ///< nearest selectable in the pressed direction
        Explicit,   ///< only the Select* links below (empty: nowhere)
        None,       ///< never reached by navigation, never leaves by it
    };
    struct Navigation {
        NavigationMode Mode = NavigationMode::Automatic;
        /// With Automatic, a set link still wins for its direction.
        Ref<Selectable> SelectOnUp, SelectOnDown, SelectOnLeft, SelectOnRight;
        /// Automatic: stay on the same row / column at the last element instead of jumping
        /// diagonally (off by default).
        bool WrapAround = false;
    };

    Navigation Nav;
    ColorBlock Colors;
    /// Tinted by the state colours; found on the same object at Awake when not set.
    Ref<Graphic> TargetGraphic;

    ~Selectable() override;
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    bool Interactable() const { return m_Interactable; }
    void SetInteractable(bool v) { m_Interactable = v; }
    /// Interactable, active and enabled, and every CanvasGroup above allows it.
    bool IsInteractable() const;

    bool IsPressed() const { return m_PressCount > 0; }
    bool IsHighlighted() const { return m_HoverCount > 0; }
    bool IsSelected() const;
    /// Gives this element the navigation focus.
    void Select();

    RectTransform* Rect() const;

    /// The selectable navigation moves to from here in `dir` (explicit link, else the nearest
    /// live interactable one in that direction within the same input scope), or nullptr.
    Selectable* FindSelectable(MoveDirection dir) const;

    // ---- handlers, called by the EventSystem ----
    virtual void OnPointerEnter(PointerEventData& e);
    virtual void OnPointerExit(PointerEventData& e);
    virtual void OnPointerDown(PointerEventData& e);
    virtual void OnPointerUp(PointerEventData& e);
    /// Down and up on the same element (a tap, a click). Not called when not interactable.
    virtual void OnPointerClick(PointerEventData& e) { (void)e; }
    /// While a pointer that went down here moves (sliders, scroll views). Return true when the
    /// drag is taken, so a scroll view above does not scroll.
    virtual bool OnDrag(PointerEventData& e) { (void)e; return false; }
    /// Mouse wheel over it (positive: up), in wheel steps.
    virtual bool OnScroll(Vector2 steps) { (void)steps; return false; }
    virtual void OnSelect() {}
    virtual void OnDeselect() {}
    /// Submit while selected (Return, controller A, automation "submit").
    virtual void OnSubmit() {}
    /// A navigation press while selected. Return true when the element uses it itself
    /// (a slider takes left and right); false lets the focus move.
    virtual bool OnMove(MoveDirection dir) { (void)dir; return false; }
    /// Cancel while selected. Return true when the element uses it (an open drop-down closes,
    /// an edit is abandoned); false lets it go to EventSystem::BackRequested.
    virtual bool OnCancel() { return false; }
    /// True while the element takes every key itself (an input field being edited, a key
    /// capture): navigation, submit and back are not processed.
    virtual bool CapturesKeyboard() const { return false; }

    /// Every live selectable of the current world (creation order).
    static const std::vector<Selectable*>& All();

protected:
    /// The tint the state asks for now.
    Color StateColor() const;

private:
    friend class EventSystem;
    bool m_Interactable = true;
    int m_HoverCount = 0;   // pointers over it
    int m_PressCount = 0;   // pointers that went down on it and are over it
    Color m_ShownTint = Color::White();
    bool m_TintStarted = false;
};
