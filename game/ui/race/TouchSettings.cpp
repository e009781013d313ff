/*
 * Builds the touch and display option rows of the settings pages and links them to HudOptions.
 * Each choice travels as an index: a stepper's callback turns it into a value and stores it, and
 * refreshing turns the stored value back into an index. Labels and callbacks draw on the same
 * value lists, so an index means the same in both directions. The builders assign the steppers
 * before they show the stored values.
 */
#include "game/ui/race/TouchSettings.h"

#include <cmath>

#include "engine/core/Format.h"
#include "engine/ui/Button.h"
#include "engine/ui/RectTransform.h"
#include "game/ui/menus/MenuKit.h"
#include "game/ui/race/HudOptions.h"

namespace {
// Returns the index of the closest value, so a stored number that is not on offer still shows a
// sensible choice. For the dead zones, 6 gives index 2 (5 degrees); a tie such as 3.75 keeps the
// earlier index 1 (2.5 degrees). An empty list gives 0, which callers must not use as an index.
int Nearest(const std::vector<float>& values, float v) {
    int best = 0;
    for (size_t i = 1; i < values.size(); ++i)
        if (std::fabs(values[i] - v) < std::fabs(values[static_cast<size_t>(best)] - v)) best = static_cast<int>(i);
    return best;
}
std::vector<std::string> Percent(const std::vector<float>& values) {
    std::vector<std::string> out;
    // Rounds instead of truncating, so a product just below a whole number does not lose a
    // percent; 0.75 becomes "75%".
    for (float v : values) out.push_back(Format("{0}%", static_cast<int>(std::lround(v * 100.0f))));
    return out;
}
}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. Changing its entries changes the labels and the stored values together.
const std::vector<float>& TouchSettingsRows::ButtonSizes() {
    static const std::vector<float> v = {0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f};
    return v;
}
const std::vector<float>& TouchSettingsRows::Sensitivities() {
    static const std::vector<float> v = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
    return v;
}
const std::vector<float>& TouchSettingsRows::DeadZones() {
    static const std::vector<float> v = {0, 2.5f, 5, 7.5f, 10, 12.5f, 15, 17.5f, 20};
    return v;
}

void TouchSettingsRows::OnEnable() { Refresh(); }

// The tests for unset steppers matter because the references are still empty right after
// AddComponent, before the builder fills them.
void TouchSettingsRows::Refresh() {
    if (OptionStepper* s = AutoAccelerate.Get()) s->SetIndex(HudOptions::AutoAccelerate() ? 1 : 0);
    if (OptionStepper* s = ButtonSize.Get()) s->SetIndex(Nearest(ButtonSizes(), HudOptions::ButtonScale()));
    if (OptionStepper* s = Sensitivity.Get()) s->SetIndex(Nearest(Sensitivities(), HudOptions::SteerSensitivity()));
    if (OptionStepper* s = DeadZone.Get()) s->SetIndex(Nearest(DeadZones(), HudOptions::DeadZone()));
}

// Stacks the rows downwards by lowering y. With top at -100 the steppers lie at -100, -152, -204
// and -256, and the defaults button at -310, two units below the regular spacing.
TouchSettingsRows* BuildTouchSettings(Transform& page, float top) {
    auto* rows = page.GetGameObject()->AddComponent<TouchSettingsRows>();
    const float w = 640, step = 52;
    rows->AutoAccelerate = MenuKit::Stepper(&page, "AutoAccelerate", "Auto-accelerate", {"Off", "On"}, {0, top}, w);
    rows->ButtonSize = MenuKit::Stepper(&page, "ButtonSize", "Touch button size", Percent(TouchSettingsRows::ButtonSizes()),
                                        {0, top - step}, w);
    rows->Sensitivity = MenuKit::Stepper(&page, "SteerSensitivity", "Steering sensitivity",
                                         Percent(TouchSettingsRows::Sensitivities()), {0, top - 2 * step}, w);
    // Dead zones are angles, so they get degree labels here instead of going through Percent. The
    // order must match DeadZones, since the callback below indexes that list.
    std::vector<std::string> zones;
    for (float z : TouchSettingsRows::DeadZones()) zones.push_back(Format("{0}\u00b0", z));
    rows->DeadZone = MenuKit::Stepper(&page, "DeadZone", "Tilt dead zone", zones, {0, top - 3 * step}, w);
    rows->Defaults = MenuKit::MakeButton(&page, "TouchDefaults", "Touch defaults", {0.5f, 1.0f}, {0, top - 4 * step - 2},
                                         {260, 44});
    // Index 1 is "On" because the labels were given as Off, On; swapping them would invert the
    // option.
    rows->AutoAccelerate->OnChanged.Add([](int i) { HudOptions::SetAutoAccelerate(i == 1); });
    rows->ButtonSize->OnChanged.Add([](int i) { HudOptions::SetButtonScale(TouchSettingsRows::ButtonSizes()[static_cast<size_t>(i)]); });
    rows->Sensitivity->OnChanged.Add(
        [](int i) { HudOptions::SetSteerSensitivity(TouchSettingsRows::Sensitivities()[static_cast<size_t>(i)]); });
    rows->DeadZone->OnChanged.Add([](int i) { HudOptions::SetDeadZone(TouchSettingsRows::DeadZones()[static_cast<size_t>(i)]); });
    // The callback holds a Ref and tests it, so the defaults are restored even if the rows are
    // gone. Restoring comes before Refresh, which reads the stored values.
    rows->Defaults->OnClick.Add([r = Ref<TouchSettingsRows>(rows)] {
        HudOptions::RestoreTouchDefaults();
        if (TouchSettingsRows* t = r.Get()) t->Refresh();
    });
    // Fills the steppers now that they are assigned; an earlier refresh would have found them
    // unset.
    rows->Refresh();
    return rows;
}

void HudSettingsRows::OnEnable() {
    if (OptionStepper* s = Ghost.Get()) s->SetIndex(HudOptions::ShowGhost() ? 1 : 0);
    if (OptionStepper* s = TrackMap.Get()) s->SetIndex(HudOptions::ShowTrackMap() ? 1 : 0);
}

// Places two switches 62 units apart, with the same Off and On index order as the touch rows.
HudSettingsRows* BuildHudSettings(Transform& page, float top) {
    auto* rows = page.GetGameObject()->AddComponent<HudSettingsRows>();
    rows->Ghost = MenuKit::Stepper(&page, "Ghost", "Best-lap ghost", {"Off", "On"}, {0, top}, 640);
    rows->TrackMap = MenuKit::Stepper(&page, "TrackMap", "Track map", {"Off", "On"}, {0, top - 62}, 640);
    rows->Ghost->OnChanged.Add([](int i) { HudOptions::SetShowGhost(i == 1); });
    rows->TrackMap->OnChanged.Add([](int i) { HudOptions::SetShowTrackMap(i == 1); });
    // Called directly to show the stored values, since this class has no separate refresh method.
    rows->OnEnable();
    return rows;
}
