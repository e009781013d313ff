#pragma once
// The mixer: named groups with a volume each ("Master" over everything; "Game" for the scene's
// sounds; "UI" for the interface), and snapshots that hold a volume per group. A transition
// moves every group linearly from its current volume to the snapshot's over the given seconds
// of real time (it runs while the game is paused). Process-wide, main thread only.
#include <map>
#include <string>
#include <vector>

/// Names of the built-in snapshots.
namespace SnapshotNames {
inline constexpr const char* Standart = "Standart";  // everything at full volume
inline constexpr const char* Pause = "Pause";        // scene sounds silent, interface audible
inline constexpr const char* Mute = "Mute";          // nothing audible
}  // namespace SnapshotNames

class AudioMixerSnapshot {
public:
    AudioMixerSnapshot(std::string name, std::map<std::string, float> volumes)
        : m_Name(std::move(name)), m_Volumes(std::move(volumes)) {}
    const std::string& Name() const { return m_Name; }
    /// Volume of a group in this snapshot; groups it does not name stay at 1.
    float Volume(const std::string& group) const;
    const std::map<std::string, float>& Volumes() const { return m_Volumes; }
    /// Moves the mixer to this snapshot over `seconds` of real time (0 or less: at once).
    void TransitionTo(float seconds) const;

private:
    std::string m_Name;
    std::map<std::string, float> m_Volumes;
};

class AudioMixer {
public:
    static std::vector<std::string> Groups() { return {"Master", "Game", "UI"}; }
    /// Adds or replaces a snapshot; the pointer stays valid for the process.
    static const AudioMixerSnapshot* AddSnapshot(const std::string& name, std::map<std::string, float> volumes);
    /// The snapshot of that name (the three built-in ones always exist), or nullptr.
    static const AudioMixerSnapshot* FindSnapshot(const std::string& name);
    static void TransitionTo(const AudioMixerSnapshot& snapshot, float seconds);
    /// Where the mixer is heading (the standard snapshot at start).
    static const AudioMixerSnapshot* Target();
    /// Current volume of one group, 0..1, not including Master.
    static float GroupVolume(const std::string& group);
    /// Gain a source of `group` gets from the mixer: Master x group, each times the player's
    /// volume of that group.
    static float OutputGain(const std::string& group);
    /// The player's volume of a group (settings), 0..1; 1 until set. Reset() keeps it.
    static void SetUserVolume(const std::string& group, float volume);
    static float UserVolume(const std::string& group);
    /// Advances a running transition (the AudioSystem calls this once per frame).
    static void Update(float realSeconds);
    /// Back to the standard snapshot at once, transitions cancelled (tests, world start).
    static void Reset();
};
