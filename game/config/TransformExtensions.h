#pragma once
// Replacing one coordinate of a position.
#include "engine/math/Vector.h"

class Transform;

namespace TransformExtensions {

void SetGlobalX(Transform& transform, float v);
void SetGlobalY(Transform& transform, float v);
void SetGlobalZ(Transform& transform, float v);
void SetLocalX(Transform& transform, float v);
void SetLocalY(Transform& transform, float v);
void SetLocalZ(Transform& transform, float v);
/// The vector with y set to 0.
inline Vector3 ZeroHeight(Vector3 v) {
    v.y = 0.0f;
    return v;
}

}  // namespace TransformExtensions
