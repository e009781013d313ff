/*
 * Passes volume and snapshot requests on to the audio mixer, looking each snapshot up by name when
 * it is asked for.
 */
#include "game/vehicle/FXMixerControl.h"

#include "engine/audio/AudioMixer.h"
#include "engine/core/Log.h"

void FXMixerControl::TransitionTo(const std::string& snapshot, float seconds) {
    const AudioMixerSnapshot* s = AudioMixer::FindSnapshot(snapshot);
    if (!s) {
        Log::Warning("Mixer snapshot '{0}' not found", snapshot);
        return;
    }
    s->TransitionTo(seconds);
}

void FXMixerControl::SetUserVolume(const std::string& group, float volume) { AudioMixer::SetUserVolume(group, volume); }

void FXMixerControl::Install() {
    // A static local outlives the call, so the registered pointer stays valid; a second Install
    // registers the same object.
    static FXMixerControl mixer;
    IMixerControl::Set(&mixer);
}
