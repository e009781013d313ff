#pragma once
// The game options' mixer requests (IMixerControl, by snapshot name) carried out on the audio
// mixer. Install() once at game start, after the audio system exists; unknown snapshot names
// log "Mixer snapshot '{0}' not found" and leave the mixer as it is.
#include <string>

#include "game/profile/IMixerControl.h"

class FXMixerControl final : public IMixerControl {
public:
    void TransitionTo(const std::string& snapshot, float seconds) override;
    void SetUserVolume(const std::string& group, float volume) override;
    /// Registers the process-wide instance with IMixerControl::Set.
    static void Install();
};
