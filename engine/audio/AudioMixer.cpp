/*
 * Computes the gain of each mixer group from two independent factors: a snapshot volume that can
 * fade over time, and a user volume that is set directly. TransitionTo records the starting
 * volumes and the target, Update moves the current volumes along, and OutputGain multiplies
 * everything for the caller. The state lives in function-local statics without locking.
 */
#include "engine/audio/AudioMixer.h"

#include <algorithm>
#include <memory>

namespace {

struct MixerState {
    std::map<std::string, std::unique_ptr<AudioMixerSnapshot>> snapshots;
    std::map<std::string, float> current, from;
    // Not owned. A snapshot passed to TransitionTo must outlive its time as target, because Update
    // reads it on every call; those made by AddSnapshot do.
    const AudioMixerSnapshot* target = nullptr;
    float duration = 0.0f, elapsed = 0.0f;

    MixerState() {
        Add(SnapshotNames::Standart, {{"Master", 1.0f}, {"Game", 1.0f}, {"UI", 1.0f}});
        Add(SnapshotNames::Pause, {{"Master", 1.0f}, {"Game", 0.0f}, {"UI", 1.0f}});
        Add(SnapshotNames::Mute, {{"Master", 0.0f}, {"Game", 0.0f}, {"UI", 0.0f}});
        ResetNow();
    }
    const AudioMixerSnapshot* Add(const std::string& name, std::map<std::string, float> v) {
        auto& slot = snapshots[name];
        if (slot) *slot = AudioMixerSnapshot(name, std::move(v));  // keep the address stable
        else slot = std::make_unique<AudioMixerSnapshot>(name, std::move(v));
        return slot.get();
    }
    // Works on the members directly because the constructor calls it: going through State() there
    // would re-enter the static's own initialisation.
    void ResetNow() {
        target = snapshots[SnapshotNames::Standart].get();
        for (auto& g : AudioMixer::Groups()) current[g] = target->Volume(g);
        duration = elapsed = 0.0f;
    }
};

MixerState& State() {
    static MixerState s;
    return s;
}

}  // namespace

float AudioMixerSnapshot::Volume(const std::string& group) const {
    auto it = m_Volumes.find(group);
    return it == m_Volumes.end() ? 1.0f : std::clamp(it->second, 0.0f, 1.0f);
}

void AudioMixerSnapshot::TransitionTo(float seconds) const { AudioMixer::TransitionTo(*this, seconds); }

const AudioMixerSnapshot* AudioMixer::AddSnapshot(const std::string& name, std::map<std::string, float> volumes) {
    return State().Add(name, std::move(volumes));
}

const AudioMixerSnapshot* AudioMixer::FindSnapshot(const std::string& name) {
    auto& s = State().snapshots;
    auto it = s.find(name);
    return it == s.end() ? nullptr : it->second.get();
}

void AudioMixer::TransitionTo(const AudioMixerSnapshot& snapshot, float seconds) {
    auto& st = State();
    st.target = &snapshot;
    // Starting from the current volumes, not the old target's, lets a fade be interrupted midway
    // without a jump.
    st.from = st.current;
    st.elapsed = 0.0f;
    st.duration = std::max(0.0f, seconds);
    if (st.duration == 0.0f) Update(0.0f);
}

const AudioMixerSnapshot* AudioMixer::Target() { return State().target; }

float AudioMixer::GroupVolume(const std::string& group) {
    auto& c = State().current;
    auto it = c.find(group);
    return it == c.end() ? 1.0f : it->second;
}

namespace {
// Held outside MixerState, so ResetNow has no way to touch it.
std::map<std::string, float>& UserVolumes() {
    static std::map<std::string, float> volumes;
    return volumes;
}
}  // namespace

void AudioMixer::SetUserVolume(const std::string& group, float volume) {
    UserVolumes()[group] = std::clamp(volume, 0.0f, 1.0f);
}

float AudioMixer::UserVolume(const std::string& group) {
    auto it = UserVolumes().find(group);
    return it == UserVolumes().end() ? 1.0f : it->second;
}

float AudioMixer::OutputGain(const std::string& group) {
    const float master = GroupVolume("Master") * UserVolume("Master");
    // Without this case Master would be multiplied in twice. For other groups, a user Master of
    // 0.5 and a user Game of 0.8 at full snapshot volumes give 0.4.
    if (group == "Master") return master;
    return master * GroupVolume(group) * UserVolume(group);
}

void AudioMixer::Update(float realSeconds) {
    auto& st = State();
    if (!st.target) return;
    if (st.duration <= 0.0f || st.elapsed + realSeconds >= st.duration) {
        for (auto& g : Groups()) st.current[g] = st.target->Volume(g);
        // Later calls land in this branch again and copy the target anew, so replacing the target
        // snapshot's volumes takes effect on the next Update.
        st.elapsed = st.duration;
        return;
    }
    st.elapsed += realSeconds;
    float t = st.elapsed / st.duration;
    for (auto& g : Groups()) {
        float a = st.from.count(g) ? st.from[g] : 1.0f;
        // Interpolates from the fixed start, which keeps the fade linear. Game going from 1 to 0
        // over 0.5 s stands at 0.8 after 0.1 s.
        st.current[g] = a + (st.target->Volume(g) - a) * t;
    }
}

void AudioMixer::Reset() { State().ResetNow(); }
