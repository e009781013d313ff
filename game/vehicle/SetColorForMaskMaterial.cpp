/*
 * Writes a colour preset to the object's renderer as a fresh property block of two values; without
 * a renderer it does nothing.
 */
#include "game/vehicle/SetColorForMaskMaterial.h"

#include "engine/render/Renderer.h"

void SetColorForMaskMaterial::SetColor(const GameBalance::CarColorPreset& color) {
    Renderer* renderer = GetComponent<Renderer>();
    if (!renderer) return;
    MaterialPropertyBlock block;
    block.SetColor("_Color", color.Color());
    block.SetFloat("_Smoothness", color.Smoothness());
    renderer->SetPropertyBlock(block);
}
