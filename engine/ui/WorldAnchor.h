#pragma once
// Keeps an interface element over a point of the 3D world (name labels above cars): each frame
// after the cameras have moved it places the element's pivot at the target's screen position
// through Camera (the main camera unless set). Behind the camera or farther than MaxDistance
// the element is hidden (alpha 0, no hits) through a CanvasGroup on it.
#include "engine/core/Component.h"
#include "engine/math/Vector.h"

class Camera;
class GameObject;

class WorldAnchor : public Component {
public:
    Ref<GameObject> Target;
    Vector3 WorldOffset{0, 1.5f, 0};  ///< metres, added to the target's position
    Ref<Camera> View;                 ///< empty: Camera::Main()
    float MaxDistance = 200.0f;       ///< metres
    /// Shrinks the element with distance: scale = clamp(ReferenceDistance / distance, MinScale, 1).
    float ReferenceDistance = 0.0f;   ///< 0: no shrinking
    float MinScale = 0.5f;

    /// After the cameras' own LateUpdate (they follow the cars there).
    int ExecutionOrder() const override { return 2000; }
    void LateUpdate() override;
    /// True when the last update found the target on screen.
    bool OnScreen() const { return m_OnScreen; }

private:
    bool m_OnScreen = false;
};
