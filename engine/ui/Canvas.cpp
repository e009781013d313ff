/*
 * Tracks enabled canvases, converts between screen pixels and canvas units, and gives the order in
 * which outer canvases are drawn. Awake makes sure of a RectTransform, enabling and disabling
 * maintain the live list, and AllInDrawOrder filters and sorts a copy of it.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UiLayout.h"

namespace {
std::vector<Canvas*>& Live() {
    static std::vector<Canvas*> live;
    return live;
}
}  // namespace

int UiLayout::ScreenWidth() { return Screen::Width(); }
// CPU time used by the calling thread, in milliseconds; time spent sleeping does not count.
double UiLayout::ThreadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
int UiLayout::ScreenHeight() { return Screen::Height(); }

void Canvas::Awake() {
    if (!GetComponent<RectTransform>()) GetGameObject()->AddComponent<RectTransform>();
}

void Canvas::OnEnable() {
    auto& live = Live();
    if (std::find(live.begin(), live.end(), this) == live.end()) live.push_back(this);
}

void Canvas::OnDisable() { std::erase(Live(), this); }

Canvas::~Canvas() { std::erase(Live(), this); }

float Canvas::ScaleFactor() const {
    const float w = static_cast<float>(Screen::Width()), h = static_cast<float>(Screen::Height());
    const float rw = ReferenceResolution.x > 1 ? ReferenceResolution.x : 1, rh = ReferenceResolution.y > 1 ? ReferenceResolution.y : 1;
    const float m = std::clamp(MatchWidthOrHeight, 0.0f, 1.0f);
    // Blends the two ratios as logarithms, so doubling one and halving the other cancel out at
    // 0.5. A 4000x500 screen with reference 1000x500 gives logs 2 and 0; halfway is 1, a factor of
    // 2. Size() is then 2000x250.
    const float logW = std::log2(w / rw), logH = std::log2(h / rh);
    return std::exp2(logW + (logH - logW) * m);
}

Vector2 Canvas::Size() const {
    const float f = ScaleFactor();
    return {static_cast<float>(Screen::Width()) / f, static_cast<float>(Screen::Height()) / f};
}

RectTransform* Canvas::Rect() const { return GetComponent<RectTransform>(); }

std::vector<Canvas*> Canvas::AllInDrawOrder() {
    std::vector<Canvas*> out;
    for (Canvas* c : Live())
        if (c->IsActiveAndEnabled() && !c->IsDestroyed()) out.push_back(c);
    std::stable_sort(out.begin(), out.end(), [](const Canvas* a, const Canvas* b) {
        if (a->SortOrder != b->SortOrder) return a->SortOrder < b->SortOrder;
        // Equal sort orders fall back to the instance id, so enabling order does not affect
        // drawing.
        return a->InstanceId() < b->InstanceId();
    });
    // A canvas inside another canvas is drawn as part of the outer one.
    std::erase_if(out, [](const Canvas* c) {
        // The search starts at the parent, so a canvas does not find itself.
        Transform* p = c->GetTransform().Parent();
        return p && p->GetGameObject()->GetComponentInParent<Canvas>();
    });
    return out;
}
