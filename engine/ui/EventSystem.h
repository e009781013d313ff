#pragma once
// One per scene: turns the devices into widget events, the same for every device.
//
// Pointers. On desktop the mouse is the pointer; with the mobile flag on
// (Application::IsMobilePlatform, racer --mobile) every finger is a pointer of its own and the
// mouse is ignored (the input layer reports the mouse as finger 0 in that mode). Each pointer is
// hit-tested front to back against graphics with RaycastTarget (canvases by SortOrder, later
// elements first), honouring RectMask clips, CanvasGroup.BlocksRaycasts and the top UiModal;
// the hit goes to the nearest Selectable at or above the graphic. Down / up / click / drag /
// enter / exit reach Selectable's handlers. A press neither needs nor moves the focus on touch;
// a mouse click on a selectable gives it the focus, so keys continue from there.
//
// Navigation reads the input layer's actions, so rebinding a key rebinds the menus too:
//   left / right / up / down: SteerLeft / SteerRight / Throttle / Reverse (arrows, WASD, d-pad
//   by default) and the left stick of any controller past StickThreshold;
//   submit: "Submit" (Return, keypad Enter, controller A);
//   back:   "Cancel" or "Back" (Escape, controller B, controller Back).
// A held direction repeats after RepeatDelay, then every RepeatInterval (real time).
// When nothing usable has the focus, the first press of a direction or submit puts it on the
// default element (Selectable marked by SetFirstSelected, else the top-left-most usable one in
// the front scope) and does nothing else. The focus moves off an element that is switched off
// or destroyed at once, to the same default.
//
// Back. Cancel goes first to the focused element (OnCancel: an open drop-down closes); when no
// element takes it, BackRequested is raised. Every screen routes back through BackRequested
// (the window stack subscribes; an on-screen back button calls RequestBack()), so Escape,
// controller B/Back and the back button do the same thing everywhere.
//
// Frame phase: the event system runs in Update with ExecutionOrder kExecutionOrder (before the
// game's components), so handlers run in the Update phase and see this frame's input.
#include <string>
#include <vector>

#include "engine/core/Action.h"
#include "engine/core/Component.h"
#include "engine/ui/UiTree.h"
#include "engine/ui/UiTypes.h"

class Selectable;
class Graphic;

class EventSystem : public Component {
public:
    static constexpr int kExecutionOrder = -500;

    float RepeatDelay = 0.4f;      ///< seconds before a held direction repeats
    float RepeatInterval = 0.12f;  ///< seconds between repeats
    float StickThreshold = 0.5f;   ///< left stick deflection that counts as a press
    /// Smallest pointer target with the mobile flag on, screen pixels (about 9 mm on a phone),
    /// or UiTheme::TouchTargetMin canvas units if larger: a smaller selectable catches touches
    /// in a box of this size around its centre.
    float MinTouchTargetPixels = 44.0f;

    /// Raised when back / cancel is pressed and no focused element took it.
    Action<> BackRequested;
    /// Raised with every submit and click that reached a selectable (interface sounds).
    Action<Selectable*> Submitted;

    int ExecutionOrder() const override { return kExecutionOrder; }
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    ~EventSystem() override;

    /// The event system of the current world: the last enabled one, or nullptr.
    static EventSystem* Current();
    /// The current one, creating an object "EventSystem" in the active scene when none exists.
    static EventSystem& Ensure();

    Selectable* CurrentSelected() const { return m_Selected.Get(); }
    GameObject* CurrentSelectedGameObject() const;
    /// Moves the focus (OnDeselect on the old, OnSelect on the new). nullptr clears it.
    void SetSelected(Selectable* selectable);
    /// Preferred default focus when nothing is selected (cleared when it goes away).
    void SetFirstSelected(Selectable* selectable) { m_FirstSelected = selectable; }
    /// True while the focused element takes every key (a text being edited, a key capture):
    /// game code that reads keys for itself (pause, camera) should leave them alone then.
    bool KeyboardCaptured() const;
    /// The focus ring is drawn when true: always, except after touch input until the next key
    /// or controller press.
    bool ShowFocus() const { return m_ShowFocus; }

    // ---- the same paths the devices take, for the automation driver and on-screen buttons ----
    /// Moves the focus (or lets the focused element use the press) as a key press would.
    void Navigate(MoveDirection dir);
    /// Submit on the focused element (puts the focus on the default element first if needed).
    void Submit();
    /// Cancel / back: to the focused element, else BackRequested.
    void RequestBack();
    /// A complete tap on `element` through the pointer path (enter, down, up, click, exit).
    /// False when the element is not under the input scope or not usable.
    bool Tap(GameObject* element);
    /// Takes a held pointer away from the element it pressed (released, no click): a scroll
    /// view that starts scrolling under a finger calls it.
    void ClaimPointer(int pointerId);
    /// True while the pointer is held and has been claimed.
    bool IsClaimed(int pointerId) const {
        for (auto& p : m_Pointers)
            if (p.Data.PointerId == pointerId) return p.Claimed && p.Held;
        return false;
    }
    /// Top-most raycast target at a screen point and its selectable (or nullptr), on the tree
    /// as it is now (laid out for the call).
    GameObject* HitTest(Vector2 screenPoint, Selectable** selectable = nullptr);

    /// The selectable default focus goes to now (see above), or nullptr.
    Selectable* DefaultSelectable() const;
    /// Whether the element can be reached by input now: active, inside the top modal, and (for
    /// clicks) not hidden behind a blocking group.
    static bool InInputScope(const GameObject* element);

    /// The pointers seen this frame (mouse or fingers), for tests and touch controls.
    std::vector<PointerEventData> Pointers() const;
    /// Whether `s` can hold the focus now (usable, in the input scope, visible).
    static bool CanFocus(const Selectable* s);
    /// Thread CPU milliseconds the last Update took (layout for hit tests, pointers, navigation, tints).
    double LastUpdateMs() const { return m_LastUpdateMs; }

private:
    struct PointerState {
        PointerEventData Data;
        Ref<Selectable> Hover;
        Ref<Selectable> Press;
        bool Inside = false;  // over Press
        bool Held = false;
        bool Seen = false;
        bool Claimed = false;
    };
    GameObject* HitTestTree(Vector2 screenPoint, Selectable** selectable) const;
    void ProcessPointers();
    void ProcessPointer(PointerState& p, Vector2 position, bool down, bool held, bool up);
    void ProcessNavigation();
    void FixSelection();
    void UpdateTints();

    UiTree m_Tree;  // laid out for the input pass; emptied after it (it holds raw pointers)
    Ref<Selectable> m_Selected;
    Ref<Selectable> m_FirstSelected;
    std::vector<PointerState> m_Pointers;
    MoveDirection m_HeldDir = MoveDirection::None;
    double m_NextRepeat = 0.0;
    bool m_ShowFocus = true;
    double m_LastUpdateMs = 0.0;
};
