#pragma once
// Small building blocks the menu screens share, on top of the toolkit's UiFactory: an option
// stepper (one control for a choice among a few values, usable by every device), a drawn
// polyline (the track outline), pictures made in code as textures, and the button colours of
// the shop states.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Action.h"
#include "engine/ui/Button.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UiPainter.h"

class Text;
class Image;
struct Picture;

/// A choice among a few values: "<  Medium  >". Left / right (keys, d-pad, stick) step while it
/// has the focus; a click or tap on its left third steps back, elsewhere forward; submit steps
/// forward. OnChanged is raised with the new index after every step.
class OptionStepper : public Button {
public:
    std::vector<std::string> Options;
    Action<int> OnChanged;
    Ref<Text> ValueText;

    int Index() const { return m_Index; }
    /// Shows `index` without raising OnChanged.
    void SetIndex(int index);
    void Step(int delta);

    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit() override;
    bool OnMove(MoveDirection dir) override;

private:
    void Refresh();
    int m_Index = 0;
};

/// A line through points given in any units, fitted into the element's rect (keeping its
/// proportions), with the first point marked by a dot.
class PolylineGraphic : public Graphic {
public:
    std::vector<Vector2> Points;
    float Thickness = 4.0f;  ///< canvas units
    Color StartColor{0.95f, 0.30f, 0.25f, 1.0f};
    PolylineGraphic() { RaycastTarget = false; }
    void OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) override;
};

namespace MenuKit {

/// A picture as a texture (kept by the image that shows it).
std::shared_ptr<UiTexture> ToTexture(const Picture& picture);
/// The shared textures of the menu icons, made once: "Lock", "Money", "RegimeRace", "RegimeDrift".
std::shared_ptr<UiTexture> Icon(const std::string& name);

/// A title text at the top of a panel.
Text* Title(Transform* parent, const std::string& text, float y = -36.0f);
/// A plain text, left aligned by default.
Text* Label(Transform* parent, const std::string& name, const std::string& text, Vector2 anchor, Vector2 position,
            Vector2 size, float fontSize = 0.0f, TextAnchor align = TextAnchor::MiddleLeft);
/// A button with a caption (the toolkit's button).
Button* MakeButton(Transform* parent, const std::string& name, const std::string& caption, Vector2 anchor,
                   Vector2 position, Vector2 size = {280, 56});
/// A row "Caption   <  value  >" whose stepper is named `name`.
OptionStepper* Stepper(Transform* parent, const std::string& name, const std::string& caption,
                       const std::vector<std::string>& options, Vector2 position, float width = 560.0f);
/// An icon image showing one of the Icon() textures.
Image* IconImage(Transform* parent, const std::string& name, const std::string& icon, Vector2 anchor, Vector2 position,
                 float size);
/// The menus place every fixed-size element by its centre: each point-anchored element below
/// `root` gets the pivot (0.5, 0.5), so its anchored position is from the anchor to its centre.
/// Called once at the end of every screen builder.
void CenterPivots(Transform* root);
/// A full-window stretch with a margin.
void Stretch(Component* element, float margin = 0.0f);

}  // namespace MenuKit
