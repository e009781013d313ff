/*
 * Keeps the list of elements that can take the focus, tracks hover and press for each, and picks
 * where a navigation press goes. Elements enter the shared registry at Awake or OnEnable and leave
 * it in the destructor, so disabled ones remain listed and have to be filtered by IsInteractable.
 * Pointer handlers only count; StateColor derives the tint from those counts and from the focus,
 * which the EventSystem holds. FindSelectable searches the registry by screen rectangles, so
 * elements on different canvases can be compared.
 */
#include "engine/ui/Selectable.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

namespace {
// A local static is built on first use, so the list exists however early an element asks for it.
// It holds plain pointers, which is why the destructor must remove them.
std::vector<Selectable*>& Registry() {
    static std::vector<Selectable*> all;
    return all;
}

// The middle of the side that faces the direction of travel; y is up, so Up is yMax.
Vector2 EdgePoint(const UiRect& r, MoveDirection dir) {
    const Vector2 c = r.Center();
    switch (dir) {
        case MoveDirection::Left: return {r.x, c.y};
        case MoveDirection::Right: return {r.xMax(), c.y};
        case MoveDirection::Up: return {c.x, r.yMax()};
        case MoveDirection::Down: return {c.x, r.y};
        default: return c;
    }
}

Vector2 DirVector(MoveDirection dir) {
    switch (dir) {
        case MoveDirection::Left: return {-1, 0};
        case MoveDirection::Right: return {1, 0};
        case MoveDirection::Up: return {0, 1};
        case MoveDirection::Down: return {0, -1};
        default: return {0, 0};
    }
}
}  // namespace

const std::vector<Selectable*>& Selectable::All() { return Registry(); }

Selectable::~Selectable() { std::erase(Registry(), this); }

void Selectable::Awake() {
    if (!TargetGraphic) TargetGraphic = GetComponent<Graphic>();
    // The search keeps an element from being listed twice, as OnEnable makes the same addition.
    if (std::find(Registry().begin(), Registry().end(), this) == Registry().end()) Registry().push_back(this);
}

void Selectable::OnEnable() {
    if (std::find(Registry().begin(), Registry().end(), this) == Registry().end()) Registry().push_back(this);
}

void Selectable::OnDisable() {
    // An element disabled under a pointer may not get the matching exit or up call; without the
    // reset it could come back looking hovered or pressed.
    m_HoverCount = 0;
    m_PressCount = 0;
    if (EventSystem* es = EventSystem::Current(); es && es->CurrentSelected() == this) es->SetSelected(nullptr);
}

bool Selectable::IsInteractable() const {
    return m_Interactable && IsActiveAndEnabled() && !IsDestroyed() && CanvasGroup::InteractableOf(GetGameObject());
}

bool Selectable::IsSelected() const {
    const EventSystem* es = EventSystem::Current();
    return es && es->CurrentSelected() == this;
}

void Selectable::Select() {
    if (EventSystem* es = EventSystem::Current()) es->SetSelected(this);
}

RectTransform* Selectable::Rect() const { return GetComponent<RectTransform>(); }

Color Selectable::StateColor() const {
    const ColorBlock& b = Colors;
    // The first matching state wins: disabled hides everything else, and a pressed element shows
    // its pressed colour even while it is selected and hovered.
    Color c = !IsInteractable() ? b.DisabledColor
              : IsPressed()     ? b.PressedColor
              : IsSelected()    ? b.SelectedColor
              : IsHighlighted() ? b.HighlightedColor
                                : b.NormalColor;
    return c * b.ColorMultiplier;
}

// Counts rather than flags, because several fingers can be on one element: when one of two leaves,
// it stays highlighted. The floor of 0 absorbs an exit or up that arrives after OnDisable cleared
// the counts.
void Selectable::OnPointerEnter(PointerEventData&) { ++m_HoverCount; }
void Selectable::OnPointerExit(PointerEventData&) { m_HoverCount = std::max(0, m_HoverCount - 1); }
void Selectable::OnPointerDown(PointerEventData&) { ++m_PressCount; }
void Selectable::OnPointerUp(PointerEventData&) { m_PressCount = std::max(0, m_PressCount - 1); }

Selectable* Selectable::FindSelectable(MoveDirection dir) const {
    const Ref<Selectable>* link = dir == MoveDirection::Up     ? &Nav.SelectOnUp
                                  : dir == MoveDirection::Down ? &Nav.SelectOnDown
                                  : dir == MoveDirection::Left ? &Nav.SelectOnLeft
                                  : dir == MoveDirection::Right ? &Nav.SelectOnRight : nullptr;
    // A direction other than the four has no link and leads nowhere.
    if (!link) return nullptr;
    // Nearly invisible elements (alpha 0.01 or less) are left out as well, so the focus cannot
    // land on something the player does not see.
    auto usable = [](const Selectable* s) {
        return s && s->Nav.Mode != NavigationMode::None && s->IsInteractable() &&
               EventSystem::InInputScope(s->GetGameObject()) && CanvasGroup::AlphaOf(s->GetGameObject()) > 0.01f;
    };
    // A link whose target cannot be used now is treated as unset: Automatic goes on to search, the
    // other modes stop.
    if (Selectable* l = link->Get(); l && usable(l)) return l;
    if (Nav.Mode != NavigationMode::Automatic) return nullptr;
    const RectTransform* rt = Rect();
    if (!rt) return nullptr;
    const UiRect mine = rt->ScreenRect();
    const Vector2 from = EdgePoint(mine, dir);
    const Vector2 d = DirVector(dir);
    // First the nearest one in line (overlapping this element's row for left / right, its
    // column for up / down); when none is in line, the nearest by distance with the sideways
    // offset counting double, so a diagonal neighbour does not beat one straight ahead.
    Selectable* best = nullptr;
    bool bestInLine = false;
    float bestScore = 0.0f;
    for (Selectable* s : Registry()) {
        if (s == this || !usable(s)) continue;
        const RectTransform* srt = s->Rect();
        if (!srt) continue;
        const UiRect r = srt->ScreenRect();
        const Vector2 v = r.Center() - from;
        const float along = Vector2::Dot(d, v);
        // Distance is measured from this element's facing edge to the other's centre; anything
        // less than about half a pixel ahead does not count as being in that direction.
        if (along <= 0.5f) continue;
        const float side = std::fabs(d.x != 0 ? v.y : v.x);
        const bool inLine = d.x != 0 ? (r.y < mine.yMax() && mine.y < r.yMax()) : (r.x < mine.xMax() && mine.x < r.xMax());
        // The two formulas have different scales, which is harmless because scores are compared
        // only within the same group. Out of line, 30 ahead and 40 aside gives 900 + 6400 = 7300
        // and loses to 80 ahead and 10 aside with 6400 + 400 = 6800.
        const float score = inLine ? along + side : along * along + 4.0f * side * side;
        // An element in line replaces one that is not, whatever their scores; on equal scores the
        // one registered earlier stays.
        if (!best || (inLine && !bestInLine) || (inLine == bestInLine && score < bestScore)) {
            best = s;
            bestInLine = inLine;
            bestScore = score;
        }
    }
    if (!best && Nav.WrapAround) {
        // Wrap: the farthest one on the opposite side, on this row / column.
        float bestDist = -1.0f;
        for (Selectable* s : Registry()) {
            if (s == this || !usable(s) || !s->Rect()) continue;
            const UiRect r = s->Rect()->ScreenRect();
            const Vector2 v = r.Center() - mine.Center();
            const bool sameLine = (d.x != 0) ? (r.y < mine.yMax() && mine.y < r.yMax()) : (r.x < mine.xMax() && mine.x < r.xMax());
            // Negated, so positive means behind. Pressing right on an element centred at x 500,
            // with others in its row at 100 and 300, gives 400 and 200, and the one at 100 is
            // chosen.
            const float along = -Vector2::Dot(d, v);
            if (!sameLine || along <= 0.5f) continue;
            if (along > bestDist) {
                bestDist = along;
                best = s;
            }
        }
    }
    return best;
}
