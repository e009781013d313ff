#pragma once
// The phone players' options on the settings' Game page: auto-accelerate, touch button size,
// steering sensitivity, tilt dead zone, and a button that puts them back to their defaults.
// Stored at once (HudOptions.h); sizes apply from the next race (the touch panels are built
// with the race).
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

class OptionStepper;
class Button;

class TouchSettingsRows : public Component {
public:
    Ref<OptionStepper> AutoAccelerate, ButtonSize, Sensitivity, DeadZone;
    Ref<Button> Defaults;

    /// The values offered by each stepper.
    static const std::vector<float>& ButtonSizes();
    static const std::vector<float>& Sensitivities();
    static const std::vector<float>& DeadZones();

    void OnEnable() override;
    /// Shows the stored values.
    void Refresh();
};

/// Builds the rows under `page`, the first at `top` (canvas units from the page's top).
TouchSettingsRows* BuildTouchSettings(Transform& page, float top);

/// The race interface's switches on the settings' Display page: best-lap ghost, track map.
class HudSettingsRows : public Component {
public:
    Ref<OptionStepper> Ghost, TrackMap;
    void OnEnable() override;
};
HudSettingsRows* BuildHudSettings(Transform& page, float top);
