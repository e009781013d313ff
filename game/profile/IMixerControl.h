#pragma once
// How the game options move the audio mixer without linking the audio module: the audio layer
// registers one implementation at start (IMixerControl::Set); with none registered the request
// is only remembered (LastRequest), which is what headless tests look at.
#include <string>

struct MixerRequest {
    std::string snapshot;  ///< snapshot name (SoundSettings)
    float seconds = 0.0f;  ///< transition length, real time
    int count = 0;         ///< requests made in this process
};

class IMixerControl {
public:
    virtual ~IMixerControl() = default;
    /// Moves the mixer to the snapshot named `snapshot` over `seconds` of real time.
    virtual void TransitionTo(const std::string& snapshot, float seconds) = 0;
    /// The player's volume of a mixer group ("Master", "Game", "UI"), 0..1, on top of the
    /// snapshots.
    virtual void SetUserVolume(const std::string& group, float volume) { (void)group, (void)volume; }

    /// The registered mixer (not owned), or nullptr.
    static IMixerControl* Current() { return s_Current; }
    static void Set(IMixerControl* mixer) { s_Current = mixer; }

    /// Hands a request to the registered mixer and remembers it.
    static void RequestSnapshot(const std::string& snapshot, float seconds) {
        s_Last.snapshot = snapshot;
        s_Last.seconds = seconds;
        ++s_Last.count;
        if (s_Current) s_Current->TransitionTo(snapshot, seconds);
    }
    static const MixerRequest& LastRequest() { return s_Last; }

private:
    static inline IMixerControl* s_Current = nullptr;
    static inline MixerRequest s_Last;
};
