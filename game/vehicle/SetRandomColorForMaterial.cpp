/*
 * Draws a colour once, in Awake, and adds it to the property block read back from the renderer, so
 * other overrides there are kept.
 */
#include "game/vehicle/SetRandomColorForMaterial.h"

#include "engine/render/Renderer.h"
#include "game/config/ArrayExtensions.h"

void SetRandomColorForMaterial::Awake() {
    if (Colors.empty()) return;
    Color c = ArrayExtensions::RandomChoice(Colors);
    if (Renderer* renderer = GetComponent<Renderer>()) {
        MaterialPropertyBlock block;
        renderer->GetPropertyBlock(block);
        block.SetColor("_Color", c);
        renderer->SetPropertyBlock(block);
    }
}
