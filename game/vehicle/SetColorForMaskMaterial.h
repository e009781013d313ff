#pragma once
// A paintable part of a car: paints the renderer on its object through per-renderer overrides
// ("_Color" = the preset's colour, "_Smoothness" = its smoothness), so every car keeps sharing
// one material. Found by CarController::SetColorMeshes as an ISetColor.
#include "engine/core/Component.h"
#include "game/vehicle/CarController.h"

class SetColorForMaskMaterial : public Component, public ISetColor {
public:
    void SetColor(const GameBalance::CarColorPreset& color) override;
};
