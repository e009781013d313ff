/*
 * Turns mouse, touch, key and controller state into calls on Selectable, once per frame. Update
 * builds the UI tree, repairs the focus, runs the pointers and then navigation, repairs the focus
 * again and fades the tints, and finally empties the tree. Each pointer keeps a PointerState
 * between frames, so hover, press and drag are worked out by comparing this frame's hit with the
 * last. A press raises the widget's m_PressCount, and every way a pointer can end has to give back
 * exactly that one press. Navigate, Submit and RequestBack are shared by the devices and by
 * outside callers.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiLayout.h"
#include "engine/ui/UiTheme.h"

namespace {

// A function-local static is built on first use, so it exists by the time any event system
// registers, whatever the order of static initialisation.
std::vector<EventSystem*>& Systems() {
    static std::vector<EventSystem*> s;
    return s;
}

constexpr float kStickRelease = 0.35f;  // the stick must come back this far before a new press

}  // namespace

EventSystem::~EventSystem() { std::erase(Systems(), this); }

void EventSystem::Awake() {}

void EventSystem::OnEnable() {
    // Erasing first keeps the list free of duplicates and moves a re-enabled system to the end,
    // where Current looks first.
    std::erase(Systems(), this);
    Systems().push_back(this);
}

void EventSystem::OnDisable() {
    std::erase(Systems(), this);
    for (auto& p : m_Pointers) {
        if (Selectable* s = p.Hover.Get()) s->OnPointerExit(p.Data);
        // A pointer that has slid off already gave its press back, so only one still inside takes
        // one away. The count is lowered directly, with no OnPointerUp and no click.
        if (Selectable* s = p.Press.Get(); s && p.Inside) s->m_PressCount = std::max(0, s->m_PressCount - 1);
    }
    m_Pointers.clear();
}

EventSystem* EventSystem::Current() {
    auto& s = Systems();
    // Walks backwards so that the system enabled last wins.
    for (auto it = s.rbegin(); it != s.rend(); ++it)
        if ((*it)->IsActiveAndEnabled() && !(*it)->IsDestroyed()) return *it;
    return nullptr;
}

EventSystem& EventSystem::Ensure() {
    if (EventSystem* es = Current()) return *es;
    return *GameObject::Create("EventSystem")->AddComponent<EventSystem>();
}

bool EventSystem::KeyboardCaptured() const {
    const Selectable* s = m_Selected.Get();
    return s && s->CapturesKeyboard();
}

GameObject* EventSystem::CurrentSelectedGameObject() const {
    Selectable* s = m_Selected.Get();
    return s ? s->GetGameObject() : nullptr;
}

bool EventSystem::InInputScope(const GameObject* element) {
    return element && element->ActiveInHierarchy() && !element->IsDestroyed() && UiModal::AllowsInput(element);
}

bool EventSystem::CanFocus(const Selectable* s) {
    // Clicks do not depend on this test: an element with NavigationMode::None can still be
    // pressed, it just never holds the focus.
    return s && !s->IsDestroyed() && s->Nav.Mode != Selectable::NavigationMode::None && s->IsInteractable() &&
           InInputScope(s->GetGameObject()) && CanvasGroup::AlphaOf(s->GetGameObject()) > 0.01f;
}

void EventSystem::SetSelected(Selectable* selectable) {
    Selectable* old = m_Selected.Get();
    if (old == selectable) return;
    // Stored before the handlers run, so OnDeselect already sees the new focus. That handler may
    // itself move the focus, hence the second comparison before OnSelect.
    m_Selected = selectable;
    if (old) old->OnDeselect();
    if (selectable && m_Selected.Get() == selectable) selectable->OnSelect();
}

Selectable* EventSystem::DefaultSelectable() const {
    if (Selectable* f = m_FirstSelected.Get(); f && CanFocus(f)) return f;
    // The front-most canvas that has something to focus, then its top-left-most element.
    const auto canvases = Canvas::AllInDrawOrder();
    Selectable* best = nullptr;
    int bestCanvas = -1;
    UiRect bestRect;
    for (Selectable* s : Selectable::All()) {
        if (!CanFocus(s) || !s->Rect()) continue;
        const Canvas* c = s->Rect()->GetCanvas();
        int ci = -1;
        // A nested canvas also matches the canvases above it; without a break, the match drawn
        // last wins, which ranks the element by its front-most canvas.
        for (size_t i = 0; i < canvases.size(); ++i)
            if (canvases[i] == c || (c && c->GetTransform().IsChildOf(&canvases[i]->GetTransform()))) ci = static_cast<int>(i);
        const UiRect r = s->Rect()->ScreenRect();
        // Screen y grows upwards, so a larger yMax is higher. Tops within 1 pixel count as one
        // row, where the smaller x wins: tops 500.4 and 500.0 are compared by x, 510 and 500 by
        // height.
        const bool better = !best || ci > bestCanvas ||
                            (ci == bestCanvas && (r.yMax() > bestRect.yMax() + 1.0f ||
                                                  (std::fabs(r.yMax() - bestRect.yMax()) <= 1.0f && r.x < bestRect.x)));
        if (better) {
            best = s;
            bestCanvas = ci;
            bestRect = r;
        }
    }
    return best;
}

void EventSystem::FixSelection() {
    if (CanFocus(m_Selected.Get())) return;
    // SetSelected compares live pointers and returns early when both are null, so a reference to a
    // destroyed element has to be cleared here.
    if (m_Selected.WasDestroyed()) m_Selected.Reset();
    SetSelected(DefaultSelectable());
}

void EventSystem::Update() {
    const double start = UiLayout::ThreadMs();
    m_Tree.Build();
    // Run before the input so that it meets a usable focus, and again after it because handlers
    // may have disabled or destroyed the focused element.
    FixSelection();
    ProcessPointers();
    ProcessNavigation();
    FixSelection();
    // Comes last so that the colours show the hover, press and focus state that this frame's input
    // produced.
    UpdateTints();
    // The tree's raw pointers must not outlive this frame's destroys.
    m_Tree.Nodes.clear();
    m_Tree.Canvases.clear();
    m_LastUpdateMs = UiLayout::ThreadMs() - start;
}

// ---- pointers ----------------------------------------------------------------------------

GameObject* EventSystem::HitTest(Vector2 p, Selectable** selectable) {
    m_Tree.Build();
    GameObject* hit = HitTestTree(p, selectable);
    m_Tree.Nodes.clear();
    m_Tree.Canvases.clear();
    return hit;
}

GameObject* EventSystem::HitTestTree(Vector2 p, Selectable** selectable) const {
    if (selectable) *selectable = nullptr;
    const bool mobile = Application::IsMobilePlatform();
    const auto& nodes = m_Tree.Nodes;
    // The tree is stored in drawing order, so going backwards meets the front-most element first.
    for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
        const UiNode& n = nodes[static_cast<size_t>(i)];
        if (!n.BlocksRaycasts || !n.Clip.Contains(p)) continue;
        bool hit = false;
        if (n.Paint && n.Paint->RaycastTarget) {
            UiAffine inv;
            // The point is carried into the element's own space, so rotated and scaled elements
            // are tested by their real shape. A transform that cannot be inverted is never hit.
            if (n.ToScreen.Inverse(inv) && n.Local.Contains(inv.Apply(p))) hit = n.Paint->IsRaycastLocationValid(p);
        }
        if (!hit && mobile && n.Select && n.InModalScope) {
            // Small targets catch touches in a finger-sized box around their centre.
            const UiRect b = UiLayout::Bounds(n.Local, n.ToScreen);
            const float canvasScale = m_Tree.Canvases[static_cast<size_t>(n.Canvas)]->ScaleFactor();
            const float minSize = std::max(MinTouchTargetPixels, UiTheme::Current().TouchTargetMin * canvasScale);
            // The box only ever grows: with a minimum of 44, an element of 30 by 60 pixels catches
            // touches in 44 by 60.
            const float w = std::max(b.width, minSize), h = std::max(b.height, minSize);
            const Vector2 c = b.Center();
            hit = UiRect{c.x - w * 0.5f, c.y - h * 0.5f, w, h}.Contains(p) && n.Select->IsInteractable();
        }
        if (!hit) continue;
        if (!n.InModalScope) return nullptr;  // behind a modal: nothing gets it
        if (selectable)
            for (int j = i; j >= 0; j = nodes[static_cast<size_t>(j)].Parent)
                if (nodes[static_cast<size_t>(j)].Select) {
                    *selectable = nodes[static_cast<size_t>(j)].Select;
                    break;
                }
        return n.Rect->GetGameObject();
    }
    return nullptr;
}

void EventSystem::ProcessPointer(PointerState& p, Vector2 position, bool down, bool held, bool up) {
    PointerEventData& d = p.Data;
    // Measured against the position of the previous call, so this must come before Position is
    // overwritten.
    d.Delta = position - d.Position;
    d.Position = position;
    Selectable* hit = nullptr;
    GameObject* go = HitTestTree(position, &hit);
    d.PointerEnter = go;

    if (hit != p.Hover.Get()) {
        if (Selectable* old = p.Hover.Get()) old->OnPointerExit(d);
        p.Hover = hit;
        if (hit) hit->OnPointerEnter(d);
    }
    if (down) {
        p.Held = true;
        d.PressPosition = position;
        d.Dragging = false;
        // A press on a disabled widget leaves Press empty but Held set, so sliding onto another
        // widget later does not press that one.
        Selectable* target = hit && hit->IsInteractable() ? hit : nullptr;
        p.Press = target;
        d.PointerPress = target ? target->GetGameObject() : nullptr;
        p.Inside = target != nullptr;
        if (target) {
            target->OnPointerDown(d);
            if (d.Kind == PointerKind::Mouse && target->Nav.Mode != Selectable::NavigationMode::None) SetSelected(target);
        }
        if (d.Kind == PointerKind::Touch) m_ShowFocus = false;
    }
    Selectable* press = p.Press.Get();
    if (p.Held && press && !down) {
        // Sliding off gives the press back and sliding on again takes it, so the widget looks
        // pressed only while the pointer is over it. Press itself stays, and drags keep going to
        // it.
        const bool inside = hit == press;
        if (inside != p.Inside) {
            p.Inside = inside;
            press->m_PressCount += inside ? 1 : -1;
            press->m_PressCount = std::max(0, press->m_PressCount);
        }
        if (held && (d.Delta.x != 0 || d.Delta.y != 0)) {
            d.Dragging = true;
            press->OnDrag(d);
        }
    }
    if (up && p.Held) {
        p.Held = false;
        p.Claimed = false;
        if (press) {
            // OnPointerUp takes one press away; a pointer that had slid off already gave it back.
            if (!p.Inside) ++press->m_PressCount;
            press->OnPointerUp(d);
            // A click needs the release over the same widget that took the press, and that widget
            // must still be usable after its OnPointerUp.
            if (hit == press && press->IsInteractable()) {
                // Clicks less than 0.35 s apart add up: at 10.0, 10.2 and 10.8 s the counts are 1,
                // 2 and 1.
                d.ClickCount = (Time::RealTime() - d.ClickTime < 0.35) ? d.ClickCount + 1 : 1;
                d.ClickTime = static_cast<float>(Time::RealTime());
                press->OnPointerClick(d);
                Submitted.Invoke(press);
            }
        }
        p.Press.Reset();
        d.PointerPress = nullptr;
        p.Inside = false;
        d.Dragging = false;
    }
}

void EventSystem::ProcessPointers() {
    for (auto& p : m_Pointers) p.Seen = false;
    bool created = false;
    // The returned reference points into m_Pointers and holds only until the next push_back, so
    // each finger is finished before the next is looked up.
    auto stateFor = [&](int id, PointerKind kind) -> PointerState& {
        created = false;
        for (auto& p : m_Pointers)
            if (p.Data.PointerId == id) return p;
        created = true;
        PointerState s;
        s.Data.PointerId = id;
        s.Data.Kind = kind;
        m_Pointers.push_back(s);
        return m_Pointers.back();
    };
    if (Application::IsMobilePlatform()) {
        for (int i = 0; i < Input::TouchCount(); ++i) {
            const Touch t = Input::GetTouch(i);
            PointerState& p = stateFor(t.fingerId, PointerKind::Touch);
            p.Seen = true;
            const bool ended = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
            // A tap that began and ended within one frame arrives as an end only.
            const bool began = t.phase == TouchPhase::Began || (ended && created && t.phase == TouchPhase::Ended);
            // A new state has no earlier position; starting from the touch point makes the first
            // Delta zero instead of a jump that would count as a drag.
            if (began) p.Data.Position = t.position;
            ProcessPointer(p, t.position, began, !ended, ended);
            // ProcessPointer has already cleared Held, so the loop below sends only the exit
            // before the state is erased.
            if (ended) p.Seen = false;  // a lifted finger is gone after this frame
        }
    } else {
        PointerState& p = stateFor(PointerEventData::kMousePointer, PointerKind::Mouse);
        p.Seen = true;
        ProcessPointer(p, Input::MousePosition(), Input::GetMouseButtonDown(0), Input::GetMouseButton(0),
                       Input::GetMouseButtonUp(0));
    }
    // Pointers that went away (a lifted finger, a switch between mouse and touch).
    for (auto& p : m_Pointers) {
        if (p.Seen) continue;
        if (Selectable* s = p.Hover.Get()) s->OnPointerExit(p.Data);
        // Still held means no release was seen: the widget gets its OnPointerUp so the press count
        // balances, but no click.
        if (Selectable* s = p.Press.Get(); s && p.Held) {
            if (!p.Inside) ++s->m_PressCount;
            s->OnPointerUp(p.Data);
        }
    }
    std::erase_if(m_Pointers, [](const PointerState& p) { return !p.Seen; });
}

void EventSystem::ClaimPointer(int pointerId) {
    for (auto& p : m_Pointers) {
        if (p.Data.PointerId != pointerId || !p.Held) continue;
        if (Selectable* s = p.Press.Get()) {
            if (!p.Inside) ++s->m_PressCount;
            // Released without OnPointerClick. The increment above makes up for a press already
            // given back by sliding off, which OnPointerUp would otherwise take twice.
            s->OnPointerUp(p.Data);
        }
        p.Press.Reset();
        p.Data.PointerPress = nullptr;
        p.Inside = false;
        // Held stays true, so IsClaimed answers true until the finger lifts; with Press empty, the
        // rest of the gesture reaches no widget.
        p.Claimed = true;
    }
}

std::vector<PointerEventData> EventSystem::Pointers() const {
    std::vector<PointerEventData> out;
    for (auto& p : m_Pointers) out.push_back(p.Data);
    return out;
}

bool EventSystem::Tap(GameObject* element) {
    // Tests scope and usability but not whether something covers the element, since no hit test is
    // made.
    if (!element || !InInputScope(element) || !CanvasGroup::BlocksRaycastsOf(element)) return false;
    Selectable* s = element->GetComponentInParent<Selectable>();
    if (!s || !s->IsInteractable() || CanvasGroup::AlphaOf(s->GetGameObject()) <= 0.01f) return false;
    PointerEventData d;
    d.PointerId = PointerEventData::kAutomationPointer;
    d.Kind = PointerKind::Automation;
    const RectTransform* rt = s->Rect();
    d.Position = d.PressPosition = rt ? rt->ScreenRect().Center() : Vector2{};
    d.PointerEnter = d.PointerPress = s->GetGameObject();
    // Any of the handlers may destroy the widget, so it is checked again through this reference
    // before each further call.
    Ref<Selectable> keep = s;
    s->OnPointerEnter(d);
    s->OnPointerDown(d);
    if (keep) keep->OnPointerUp(d);
    if (keep && keep->IsInteractable()) {
        d.ClickCount = 1;
        keep->OnPointerClick(d);
        Submitted.Invoke(keep.Get());
    }
    if (keep) keep->OnPointerExit(d);
    return true;
}

// ---- navigation --------------------------------------------------------------------------

void EventSystem::Navigate(MoveDirection dir) {
    m_ShowFocus = true;
    Selectable* sel = m_Selected.Get();
    if (!CanFocus(sel)) {
        SetSelected(DefaultSelectable());
        return;
    }
    // The focused element may use up the direction itself; only when it declines does the focus
    // move to a neighbour.
    if (sel->OnMove(dir)) return;
    if (Selectable* next = sel->FindSelectable(dir)) SetSelected(next);
}

void EventSystem::Submit() {
    m_ShowFocus = true;
    Selectable* sel = m_Selected.Get();
    if (!CanFocus(sel)) {
        SetSelected(DefaultSelectable());
        return;
    }
    // OnSubmit may destroy the element, and Submitted must not be raised with a dead pointer.
    Ref<Selectable> keep = sel;
    sel->OnSubmit();
    if (keep) Submitted.Invoke(keep.Get());
}

void EventSystem::RequestBack() {
    if (Selectable* sel = m_Selected.Get(); sel && CanFocus(sel) && sel->OnCancel()) return;
    BackRequested.Invoke();
}

void EventSystem::ProcessNavigation() {
    if (Selectable* sel = m_Selected.Get(); sel && sel->CapturesKeyboard()) {
        // Submit and cancel are skipped as well while keys are captured. Forgetting the direction
        // means a stick still pushed when the capture ends counts as a new press.
        m_HeldDir = MoveDirection::None;
        return;
    }
    // The left stick of any controller, as a fifth source of the four directions.
    float sx = 0, sy = 0;
    for (int c = 0; c < Input::ControllerCount(); ++c) {
        const float x = Input::GetControllerAxis(ControllerAxis::LeftX, c), y = Input::GetControllerAxis(ControllerAxis::LeftY, c);
        // Each axis takes the strongest deflection of all controllers, so an idle controller does
        // not cancel one in use.
        if (std::fabs(x) > std::fabs(sx)) sx = x;
        if (std::fabs(y) > std::fabs(sy)) sy = y;
    }
    auto stick = [&](MoveDirection d) {
        // Two thresholds keep a trembling stick from pressing repeatedly: with the default 0.5, a
        // push to 0.55 presses, 0.4 still holds, and 0.3 lets go.
        const float threshold = m_HeldDir == d ? kStickRelease : StickThreshold;
        switch (d) {
            // Only the stronger axis counts, and an exact diagonal goes to left or right: (0.7,
            // 0.7) is Right and not Up.
            case MoveDirection::Left: return sx < -threshold && std::fabs(sx) >= std::fabs(sy);
            case MoveDirection::Right: return sx > threshold && std::fabs(sx) >= std::fabs(sy);
            case MoveDirection::Up: return sy > threshold && std::fabs(sy) > std::fabs(sx);
            case MoveDirection::Down: return sy < -threshold && std::fabs(sy) > std::fabs(sx);
            default: return false;
        }
    };
    struct Source {
        MoveDirection dir;
        const char* action;
    };
    static const Source kSources[] = {{MoveDirection::Left, "SteerLeft"},
                                      {MoveDirection::Right, "SteerRight"},
                                      {MoveDirection::Up, "Throttle"},
                                      {MoveDirection::Down, "Reverse"}};
    MoveDirection pressed = MoveDirection::None, held = MoveDirection::None;
    for (const Source& s : kSources) {
        const bool isHeld = Input::GetButton(s.action) || stick(s.dir);
        // The stick has no pressed-this-frame event of its own, so a push counts as new when its
        // direction is not the one already held.
        const bool wentDown = Input::GetButtonDown(s.action) || (stick(s.dir) && m_HeldDir != s.dir);
        if (wentDown) pressed = s.dir;
        // The direction already held keeps its place while a second one is down; otherwise the
        // first held entry of the table is taken.
        if (isHeld && (held == MoveDirection::None || s.dir == m_HeldDir)) held = s.dir;
    }
    const double now = Time::RealTime();
    if (pressed != MoveDirection::None) {
        m_HeldDir = pressed;
        m_NextRepeat = now + RepeatDelay;
        Navigate(pressed);
    } else if (held != MoveDirection::None && held == m_HeldDir) {
        // Counted from now, not from the missed time, so a slow frame gives one move and no burst.
        // With the defaults a held key moves at 0, 0.4 and about 0.52 s; the tiny tolerance
        // absorbs rounding.
        if (now + 1e-9 >= m_NextRepeat) {
            m_NextRepeat = now + RepeatInterval;
            Navigate(held);
        }
    } else {
        // Reached when nothing is held, or when the held direction was released while another
        // stayed down. That other one does not move the focus at once but starts repeating after
        // RepeatDelay.
        m_HeldDir = held;
        m_NextRepeat = now + RepeatDelay;
    }

    if (Input::GetButtonDown("Submit")) Submit();
    if (Input::GetButtonDown("Cancel") || Input::GetButtonDown("Back")) {
        m_ShowFocus = true;
        RequestBack();
    }
}

void EventSystem::UpdateTints() {
    const float dt = Time::UnscaledDeltaTime();
    const Selectable* selected = m_Selected.Get();
    for (const UiNode& n : m_Tree.Nodes) {
        Selectable* s = n.Select;
        if (!s) continue;
        Graphic* g = s->TargetGraphic.Get();
        if (!g) continue;
        const bool usable = n.Interactable && s->Interactable() && s->IsActiveAndEnabled();
        // The first matching state wins, so a disabled widget never looks pressed, and a focused
        // one keeps its selected colour under the mouse.
        Color target = !usable ? s->Colors.DisabledColor
                       : s->IsPressed()                       ? s->Colors.PressedColor
                       : s == selected                        ? s->Colors.SelectedColor
                       : s->IsHighlighted()                   ? s->Colors.HighlightedColor
                                                              : s->Colors.NormalColor;
        target = target * s->Colors.ColorMultiplier;
        // The first tint is set without a fade, so a widget does not appear in a wrong colour.
        // This branch also keeps a zero duration out of the division below.
        if (!s->m_TintStarted || s->Colors.FadeDuration <= 0.0f) {
            s->m_ShownTint = target;
            s->m_TintStarted = true;
        } else {
            // Linear: every channel moves at most its full range per fade duration.
            const float step = dt / s->Colors.FadeDuration;
            // Stops exactly at the target: with a step of 0.16, a channel at 0.9 heading for 1.0
            // lands on 1.0 and not 1.06.
            auto toward = [step](float v, float t) { return v < t ? std::min(t, v + step) : std::max(t, v - step); };
            Color& c = s->m_ShownTint;
            c = {toward(c.r, target.r), toward(c.g, target.g), toward(c.b, target.b), toward(c.a, target.a)};
        }
        g->SetStateTint(s->m_ShownTint);
    }
}
