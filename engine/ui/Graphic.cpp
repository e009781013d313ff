/*
 * Works out the final colour of a graphic, stores pictures made in code as RGBA bytes, and answers
 * what drawing and input ask about an element's ancestors. The CanvasGroup queries start at the
 * element itself and climb to the root on each call, so re-parenting leaves no stale result.
 * Modals enter a file-local list when enabled and leave it when disabled or destroyed; the order
 * of that list decides which one owns the input.
 */
#include "engine/ui/Graphic.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/ui/RectTransform.h"

RectTransform* Graphic::Rect() const { return GetComponent<RectTransform>(); }

Color Graphic::DrawColor() const {
    Color c{m_Color.r * m_Tint.r, m_Color.g * m_Tint.g, m_Color.b * m_Tint.b, m_Color.a * m_Tint.a};
    c.a *= m_GroupAlpha;
    return c;
}

// Sizes below 1 become 1, so the buffer holds at least one pixel. It starts as transparent black.
UiTexture::UiTexture(int width, int height)
    : m_Width(width > 0 ? width : 1), m_Height(height > 0 ? height : 1),
      m_Pixels(static_cast<size_t>(m_Width) * m_Height * 4, 0) {}

UiTexture::~UiTexture() {
    // The destructor makes no backend call; it queues the handle for whoever drains PendingFree. A
    // handle of 0 counts as none.
    if (BackendHandle != 0) PendingFree().push_back(BackendHandle);
}

std::vector<unsigned>& UiTexture::PendingFree() {
    static std::vector<unsigned> pending;
    return pending;
}

void UiTexture::SetPixel(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return;
    // Adding 0.5 before the cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives
    // 255.5, cut to 255.
    auto to8 = [](float v) { return static_cast<unsigned char>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    size_t i = (static_cast<size_t>(y) * m_Width + x) * 4;
    m_Pixels[i] = to8(c.r);
    m_Pixels[i + 1] = to8(c.g);
    m_Pixels[i + 2] = to8(c.b);
    m_Pixels[i + 3] = to8(c.a);
}

// ---- CanvasGroup -------------------------------------------------------------------------

float CanvasGroup::AlphaOf(const GameObject* element) {
    float a = 1.0f;
    // A disabled group is skipped but the walk goes on: enabled groups of 0.5 and 0.8 give 0.4.
    for (const Transform* t = element ? &element->GetTransform() : nullptr; t; t = t->Parent())
        if (auto* g = t->GetGameObject()->GetComponent<CanvasGroup>(); g && g->Enabled()) a *= g->Alpha;
    return a;
}

bool CanvasGroup::InteractableOf(const GameObject* element) {
    for (const Transform* t = element ? &element->GetTransform() : nullptr; t; t = t->Parent())
        if (auto* g = t->GetGameObject()->GetComponent<CanvasGroup>(); g && g->Enabled() && !g->Interactable) return false;
    return true;
}

bool CanvasGroup::BlocksRaycastsOf(const GameObject* element) {
    for (const Transform* t = element ? &element->GetTransform() : nullptr; t; t = t->Parent())
        if (auto* g = t->GetGameObject()->GetComponent<CanvasGroup>(); g && g->Enabled() && !g->BlocksRaycasts) return false;
    return true;
}

// ---- UiModal -----------------------------------------------------------------------------

namespace {
std::vector<UiModal*>& Modals() {
    static std::vector<UiModal*> m;
    return m;
}
}  // namespace

void UiModal::OnEnable() {
    // Erasing first prevents duplicates and moves a re-enabled modal to the end, which is the top.
    std::erase(Modals(), this);
    Modals().push_back(this);
}

void UiModal::OnDisable() { std::erase(Modals(), this); }

// The list holds raw pointers, so an entry must not outlive its modal.
UiModal::~UiModal() { std::erase(Modals(), this); }

UiModal* UiModal::Top() {
    auto& m = Modals();
    for (auto it = m.rbegin(); it != m.rend(); ++it)
        if ((*it)->IsActiveAndEnabled() && !(*it)->IsDestroyed()) return *it;
    return nullptr;
}

bool UiModal::AllowsInput(const GameObject* element) {
    const UiModal* top = Top();
    // A null element is allowed even while a modal is open.
    if (!top || !element) return true;
    return element == top->GetGameObject() || element->GetTransform().IsChildOf(&top->GetGameObject()->GetTransform());
}
