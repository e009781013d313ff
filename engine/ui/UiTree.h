#pragma once
// Internal: one frame's laid-out element tree, flattened in drawing order (back to front).
// Built by the event system for hit tests and by the draw pass; nothing keeps it between calls.
#include <vector>

#include "engine/ui/UiTypes.h"

class Canvas;
class RectTransform;
class Graphic;
class Selectable;

struct UiNode {
    RectTransform* Rect = nullptr;
    Graphic* Paint = nullptr;          ///< the element's graphic, if any, enabled
    Selectable* Select = nullptr;      ///< the element's selectable, if any, enabled
    UiRect Local;                      ///< rect relative to the pivot, local units
    UiAffine ToScreen;                 ///< local units to screen pixels
    UiRect Clip;                       ///< screen clip from RectMasks above (or the screen)
    float Alpha = 1.0f;                ///< product of CanvasGroup alphas
    bool Interactable = true;          ///< every CanvasGroup above allows it
    bool BlocksRaycasts = true;
    bool InModalScope = true;          ///< inside the top UiModal, or no modal is live
    int Canvas = 0;                    ///< index into UiTree::Canvases
    int Parent = -1;                   ///< index of the parent node, -1 at a canvas
    int End = 0;                       ///< one past the last node of this subtree
};

struct UiTree {
    std::vector<Canvas*> Canvases;
    std::vector<UiNode> Nodes;
    void Build();
    /// Index of the node of `rt` in this tree, or -1.
    int Find(const RectTransform* rt) const;
};
