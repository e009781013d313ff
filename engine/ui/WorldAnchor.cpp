/*
 * Projects the target's offset position through the camera and writes the result to this object's
 * RectTransform, CanvasGroup and local scale. A missing transform, camera or target leaves the
 * element hidden.
 */
#include "engine/ui/WorldAnchor.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

void WorldAnchor::LateUpdate() {
    RectTransform* rt = GetComponent<RectTransform>();
    Camera* cam = View ? View.Get() : Camera::Main();
    GameObject* target = Target.Get();
    CanvasGroup* group = GetComponent<CanvasGroup>();
    if (!group) group = GetGameObject()->AddComponent<CanvasGroup>();
    // Cleared before the checks, so a failed check ends in the hiding branch below instead of
    // keeping the previous frame's state.
    m_OnScreen = false;
    if (rt && cam && target) {
        const Vector3 world = target->GetTransform().Position() + WorldOffset;
        const Vector3 screen = cam->WorldToScreenPoint(world);
        const float distance = (world - cam->GetTransform().Position()).Magnitude();
        if (screen.z > cam->NearClipPlane && distance <= MaxDistance) {
            m_OnScreen = true;
            const Canvas* canvas = rt->GetCanvas();
            const float scale = canvas ? canvas->ScaleFactor() : 1.0f;
            // Place against the parent's bottom-left corner in canvas units.
            const RectTransform* parent = rt->ParentRect();
            const Vector2 parentOrigin = parent ? parent->ScreenRect().Min() : Vector2{};
            rt->AnchorMin = rt->AnchorMax = {0, 0};
            // With a scale of 2, screen x 960 and a parent edge at 160 give (960 - 160) / 2 = 400
            // canvas units.
            rt->SetAnchoredPosition({(screen.x - parentOrigin.x) / scale, (screen.y - parentOrigin.y) / scale});
            if (ReferenceDistance > 0) {
                // For ReferenceDistance 20 and MinScale 0.5, distance 30 gives 0.67 and distance
                // 80 gives 0.25, raised to 0.5. The 0.01 floor prevents division by zero.
                const float s = std::clamp(ReferenceDistance / std::max(distance, 0.01f), MinScale, 1.0f);
                GetTransform().SetLocalScale({s, s, 1});
            }
        }
    }
    group->Alpha = m_OnScreen ? 1.0f : 0.0f;
    group->BlocksRaycasts = m_OnScreen;
}
