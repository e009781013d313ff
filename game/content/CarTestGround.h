#pragma once
// "DriveTestGround": a flat test ground for the car tests and racer --drive-test.
// Ground top at y = 0 (layer 8, road), x -500..500, z -500..6500; a braking-ground patch
// (layer of LayerSettings.BrakingGroundMask, else 9) at x -60..-40, z 0..600; a kerb across
// x 20..40 at z 300 (0.12 m high); a wall (3 m high) across x 200..300 with its face at z 600;
// a 12 degree slope at x -200..-170, rising toward +z from z 0.
#include "engine/math/Vector.h"

namespace CarTestGround {
inline constexpr const char* SceneName = "DriveTestGround";
inline constexpr float WallFaceZ = 600.0f;
inline constexpr float WallMinX = 200.0f, WallMaxX = 300.0f;
inline constexpr float BrakingPatchX = -50.0f;   ///< middle of the patch
inline constexpr float SlopeX = -185.0f;         ///< middle of the slope
inline constexpr float SlopeDegrees = 12.0f;
inline constexpr int RoadLayer = 8;

/// Registers the scene builder (idempotent).
void Register();
/// The layer used for braking ground.
int BrakingLayer();
/// A point on the slope surface at distance `along` (m) up the slope from its foot.
Vector3 SlopePoint(float along);
}  // namespace CarTestGround
