#pragma once
// Builders for the usual elements in the current theme (UiTheme.h), so screens are assembled
// in a few lines. Every builder creates a game object named `name` under `parent` with a
// RectTransform placed at `anchor` (a fraction of the parent rect; the pivot is the same
// point) with `position` and `size` in canvas units; change the RectTransform afterwards for
// stretched layouts. Each returns the component a caller uses most.
#include <string>
#include <vector>

#include "engine/ui/UiTypes.h"

class Transform;
class RectTransform;
class Canvas;
class Image;
class Text;
class Button;
class Toggle;
class Slider;
class Dropdown;
class InputField;
class ScrollRect;

namespace UiFactory {

/// A root object with a Canvas (and an EventSystem in its scene if there is none yet).
Canvas* CreateCanvas(const std::string& name, int sortOrder = 0, Transform* parent = nullptr);
/// An empty element (a group to lay children out in).
RectTransform* CreateElement(Transform* parent, const std::string& name, Vector2 anchor = {0.5f, 0.5f},
                             Vector2 position = {}, Vector2 size = {100, 100});
/// A panel in the theme's panel colour (rounded).
Image* CreatePanel(Transform* parent, const std::string& name, Vector2 anchor = {0.5f, 0.5f}, Vector2 position = {},
                   Vector2 size = {400, 300});
Image* CreateImage(Transform* parent, const std::string& name, Color color, Vector2 anchor = {0.5f, 0.5f},
                   Vector2 position = {}, Vector2 size = {100, 100});
Text* CreateText(Transform* parent, const std::string& name, const std::string& text, float fontSize,
                 Vector2 anchor = {0.5f, 0.5f}, Vector2 position = {}, Vector2 size = {300, 40});
/// A button: a rounded image with a child "Text" caption (shrinks to fit).
Button* CreateButton(Transform* parent, const std::string& name, const std::string& caption,
                     Vector2 anchor = {0.5f, 0.5f}, Vector2 position = {}, Vector2 size = {280, 56});
/// The Text caption of a button made by CreateButton (its child "Text").
Text* ButtonCaption(Button* button);
/// A switch: a box (child "Box" with "Checkmark" inside) and a caption (child "Label").
Toggle* CreateToggle(Transform* parent, const std::string& name, const std::string& label, Vector2 anchor = {0.5f, 0.5f},
                     Vector2 position = {}, Vector2 size = {360, 48});
/// A slider: children "Track", "Track/Fill" and "Handle"; the whole rect takes the pointer.
Slider* CreateSlider(Transform* parent, const std::string& name, float minValue, float maxValue,
                     Vector2 anchor = {0.5f, 0.5f}, Vector2 position = {}, Vector2 size = {360, 40});
/// A drop-down: children "Label" (the current option) and "Arrow".
Dropdown* CreateDropdown(Transform* parent, const std::string& name, const std::vector<std::string>& options,
                         Vector2 anchor = {0.5f, 0.5f}, Vector2 position = {}, Vector2 size = {360, 56});
/// A text entry: children "Text" and "Placeholder".
InputField* CreateInputField(Transform* parent, const std::string& name, const std::string& placeholder,
                             Vector2 anchor = {0.5f, 0.5f}, Vector2 position = {}, Vector2 size = {360, 56});
/// A vertical scroll list: this element clips (RectMask); add rows under its child "Content",
/// which stacks them (LayoutGroup) and grows to fit them.
ScrollRect* CreateScrollList(Transform* parent, const std::string& name, Vector2 anchor = {0.5f, 0.5f},
                             Vector2 position = {}, Vector2 size = {400, 300});

}  // namespace UiFactory
