#pragma once
// The look of the interface: fonts, colours and sizes, read from content (content/ui/theme.json,
// format in docs/ui.md) and shared by every screen. Widgets made by UiFactory take their
// colours and sizes from here; the focus ring and the text-size setting are read every frame.
#include <string>

#include "engine/math/Color.h"
#include "engine/ui/UiTypes.h"

struct UiTheme {
    // Fonts (TTF files; a relative name is looked up in the content folder, then in
    // /usr/share/fonts/truetype/dejavu).
    std::string FontRegular = "DejaVuSans.ttf";
    std::string FontBold = "DejaVuSans-Bold.ttf";

    // Colours.
    Color Background{0.06f, 0.07f, 0.09f, 1.0f};   ///< full-screen backdrops
    Color Panel{0.12f, 0.14f, 0.18f, 0.94f};       ///< window panels
    Color PanelLight{0.20f, 0.23f, 0.29f, 1.0f};   ///< rows, slots, slider tracks
    Color TextColor{0.95f, 0.96f, 0.98f, 1.0f};
    Color TextDim{0.66f, 0.70f, 0.78f, 1.0f};
    Color Accent{0.98f, 0.62f, 0.10f, 1.0f};       ///< fills, checks, the chosen option
    Color ButtonColor{0.22f, 0.26f, 0.34f, 1.0f};
    Color ButtonHighlighted{0.30f, 0.35f, 0.45f, 1.0f};
    Color ButtonPressed{0.16f, 0.19f, 0.25f, 1.0f};
    Color ButtonDisabled{0.17f, 0.18f, 0.21f, 0.8f};
    Color FocusColor{1.0f, 0.80f, 0.20f, 1.0f};    ///< the focus ring
    Color Warning{0.95f, 0.30f, 0.25f, 1.0f};
    Color Good{0.35f, 0.85f, 0.45f, 1.0f};

    // Sizes, canvas units (1280 x 720 reference).
    float FontSmall = 18.0f;
    float FontNormal = 24.0f;
    float FontLarge = 32.0f;
    float FontTitle = 48.0f;
    float ButtonHeight = 56.0f;
    float Padding = 16.0f;
    float Spacing = 12.0f;
    float CornerRadius = 8.0f;
    float FocusWidth = 4.0f;   ///< focus ring thickness
    float FocusGap = 3.0f;     ///< space between an element and its ring
    /// Smallest touch target with the mobile flag on, canvas units.
    float TouchTargetMin = 64.0f;

    /// The player's text-size setting: every Text size is multiplied by it (0.75 .. 1.5).
    float TextScale = 1.0f;

    /// The theme in use (defaults until Load).
    static UiTheme& Current();
    /// Reads a theme file; fields not in the file keep their defaults. False with
    /// "<file>: <field>: <reason>" on a broken file; the current theme is then unchanged.
    static bool Load(const std::string& path, std::string& error);
    /// Sets TextScale within 0.75 .. 1.5.
    static void SetTextScale(float scale);
    /// ColorBlock of a plain button in this theme (multiplied into a white graphic).
    ColorBlock ButtonColors() const;
};
