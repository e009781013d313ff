/*
 * Flattens the canvases into one array of laid-out nodes, parents before their children. Build
 * walks each canvas depth first, and Visit passes layout, clip, alpha and group flags down by
 * value, so a change made at one element reaches its own subtree but not its siblings. Each Build
 * replaces the earlier nodes.
 */
#include "engine/ui/UiTree.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiLayout.h"

namespace {

struct Walker {
    UiTree& tree;
    const GameObject* modalRoot;

    void Visit(RectTransform* rt, int parent, const UiRect& parentRect, const UiAffine& parentToScreen, UiRect clip,
               float alpha, bool interactable, bool blocks, bool inModal, int canvas) {
        // Children append to Nodes and may move its storage, so the element is remembered by
        // index, not by reference.
        const int index = static_cast<int>(tree.Nodes.size());
        tree.Nodes.emplace_back();
        UiNode n;
        n.Rect = rt;
        n.Parent = parent;
        n.Canvas = canvas;
        const RectTransform::Cache& parts = rt->Refresh();
        if (const Canvas* c = parts.canvas.Get()) UiLayout::CanvasLayout(*c, n.Local, n.ToScreen);
        else UiLayout::ChildLayout(*rt, parentRect, parentToScreen, n.Local, n.ToScreen);
        // Nested groups multiply: 0.5 inside 0.5 gives 0.25. A flag turned off here cannot come
        // back on further down.
        if (CanvasGroup* g = parts.had[1] ? parts.group.Get() : nullptr; g && g->Enabled()) {
            alpha *= g->Alpha;
            interactable = interactable && g->Interactable;
            blocks = blocks && g->BlocksRaycasts;
        }
        GameObject* go = rt->GetGameObject();
        if (!inModal && modalRoot && go == modalRoot) inModal = true;
        n.Alpha = alpha;
        n.Interactable = interactable;
        n.BlocksRaycasts = blocks;
        n.InModalScope = inModal;
        n.Clip = clip;
        if (Graphic* gr = parts.had[2] ? parts.graphic.Get() : nullptr; gr && gr->Enabled()) n.Paint = gr;
        if (Selectable* s = parts.had[3] ? parts.selectable.Get() : nullptr; s && s->Enabled()) n.Select = s;
        // Narrowed after n.Clip was stored, so a mask cuts its descendants but not its own
        // graphic.
        if (parts.mask) clip = UiRect::Intersect(clip, UiLayout::Bounds(n.Local, n.ToScreen));
        const UiRect local = n.Local;
        const UiAffine toScreen = n.ToScreen;
        tree.Nodes[index] = n;
        for (Transform* child : rt->GetTransform().Children()) {
            GameObject* cg = child->GetGameObject();
            if (!cg->ActiveSelf() || cg->IsDestroyed()) continue;
            RectTransform* crt = cg->GetComponent<RectTransform>();
            // Skipping a child drops its whole subtree, even descendants that have a
            // RectTransform.
            if (!crt || !crt->Enabled()) continue;
            Visit(crt, index, local, toScreen, clip, alpha, interactable, blocks, inModal, canvas);
        }
        // The subtree runs from index up to End, exclusive: a leaf at 5 gets End 6.
        tree.Nodes[index].End = static_cast<int>(tree.Nodes.size());
    }
};

}  // namespace

void UiTree::Build() {
    Canvases = Canvas::AllInDrawOrder();
    Nodes.clear();
    const UiModal* modal = UiModal::Top();
    Walker w{*this, modal ? modal->GetGameObject() : nullptr};
    const UiRect screen{0, 0, static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height())};
    for (size_t i = 0; i < Canvases.size(); ++i) {
        RectTransform* rt = Canvases[i]->Rect();
        // A canvas without a rect adds no nodes, yet i still advances, so UiNode::Canvas keeps
        // matching Canvases.
        if (!rt) continue;
        // A modal's scope starts at the modal itself; everything else is outside it.
        Walker walker = w;
        bool inModal = modal == nullptr;
        if (modal && modal->GetGameObject() == rt->GetGameObject()) inModal = true;
        walker.Visit(rt, -1, screen, {}, screen, 1.0f, true, true, inModal, static_cast<int>(i));
    }
}

// Linear search; elements that Build skipped give -1.
int UiTree::Find(const RectTransform* rt) const {
    for (size_t i = 0; i < Nodes.size(); ++i)
        if (Nodes[i].Rect == rt) return static_cast<int>(i);
    return -1;
}
