#pragma once
// Global access to the settings: B::Settings() loads the root record named "Settings" from the
// resource store on first use (and again once the cached one is destroyed). Every accessor
// returns nullptr when the record is missing.
#include "engine/core/Object.h"
#include "game/config/CarPreset.h"
#include "game/config/GameSettings.h"
#include "game/config/GraphicsSettings.h"
#include "game/config/LayerSettings.h"
#include "game/config/MultiplayerSettings.h"
#include "game/config/RegimeSettings.h"
#include "game/config/ResourcesSettings.h"
#include "game/config/Settings.h"
#include "game/config/SoundSettings.h"
#include "game/config/TrackPreset.h"

namespace GameBalance {

class B {
public:
    static ::GameBalance::Settings* Settings();
    static ::GameBalance::GameSettings* GameSettings();
    static ::GameBalance::GraphicsSettings* GraphicsSettings();
    static ::GameBalance::LayerSettings* LayerSettings();
    static ::GameBalance::SoundSettings* SoundSettings();
    static ::GameBalance::ResourcesSettings* ResourcesSettings();
    static ::GameBalance::MultiplayerSettings* MultiplayerSettings();

    /// Metres per second to kilometres per hour.
    static constexpr float SpeedInHourMultiplier = 3.6f;

    /// The cached root record; empty at start.
    static inline Ref<::GameBalance::Settings> _Settings;
};

}  // namespace GameBalance

using GameBalance::B;
