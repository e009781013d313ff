#pragma once
// Mixer snapshots and sound clips, held by name: the audio module resolves clip and snapshot
// names to its own objects.
#include <map>
#include <string>
#include <vector>

#include "game/config/DataAsset.h"

namespace GameBalance {

/// A physics layer number.
struct Layer {
    int value = 0;
    operator int() const { return value; }
};

class SoundSettings : public DataAsset {
public:
    using DataAsset::DataAsset;

    const std::string& StandartSnapshot() const { return m_StandartSnapshot; }
    const std::string& PauseSnapshot() const { return m_PauseSnapshot; }
    const std::string& MuteSnapshot() const { return m_MuteSnapshot; }
    const std::string& AsphaltSlip() const { return m_AsphaltSlip; }
    const std::string& GroundSlip() const { return m_GroundSlip; }
    float CollisionSoundMultiplier() const { return m_CollisionSoundMultiplier; }
    const std::vector<Layer>& Layers() const { return m_Layers; }
    const std::vector<std::string>& AudioClips() const { return m_AudioClips; }

    /// The collision clip of a physics layer, or "" when there is none. The first call in the
    /// process builds the shared lookup from this record (the first clip of a layer wins; a
    /// repeated layer logs "Doble layer: {0}"); later calls, on any record, use that lookup.
    std::string GetAudioClipCollision(int layer) const;
    /// Forgets the shared lookup so the next call builds it again (tests only).
    static void ResetCollisionsSounds();

    // Authored (written by the content loader and by tests).
    std::string m_StandartSnapshot;  ///< while playing
    std::string m_PauseSnapshot;     ///< while paused
    std::string m_MuteSnapshot;      ///< sound switched off
    std::string m_AsphaltSlip;       ///< tyre skid on asphalt
    std::string m_GroundSlip;        ///< tyre skid on braking ground
    float m_CollisionSoundMultiplier = 40.0f;
    std::vector<Layer> m_Layers;            ///< layer of the clip at the same index
    std::vector<std::string> m_AudioClips;  ///< collision clip names

private:
    static inline bool s_Built = false;
    static std::map<int, std::string>& CollisionsSounds();
};

}  // namespace GameBalance
