#pragma once
// The player's best lap on a track with a car: the car's pose, speed and lap distance sampled
// at a fixed rate, kept in the data folder as "ghosts/<track>_<car>.ghost" and replayed in later
// races as a translucent car (GhostCar.h).
//
// File layout (little-endian), version 1:
//   "RGHO"  u32 version  u64 layout hash  u16 track length + bytes  u16 car length + bytes
//   f32 lap time (s)  f32 sample interval (s)  u32 sample count
//   count x { f32 time, position x y z, rotation x y z w, speed (m/s), lap distance (m) }
//   u32 checksum (FNV-1a of every byte before it)
// A file that is cut short, fails its checksum, belongs to another layout of the track, another
// car or track, or comes from a newer version is refused with a reason; the caller logs it,
// ignores the file and the next good lap replaces it.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"

namespace GameBalance { class TrackPreset; }

struct GhostSample {
    float Time = 0.0f;      ///< s since the lap started
    Vector3 Position;
    Quaternion Rotation;
    float Speed = 0.0f;     ///< m/s
    float Distance = 0.0f;  ///< m along the lap (progress circuit)
};

struct GhostLap {
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kMaxSamples = 200000;  ///< about 5.5 h at 10 samples per second
    static constexpr size_t kMaxName = 256;

    std::string Track;        ///< asset name of the track record
    std::string Car;          ///< asset name of the car record
    uint64_t LayoutHash = 0;  ///< TrackLayoutHash of the track when the lap was driven
    float LapTime = 0.0f;     ///< s
    float SampleInterval = 0.1f;
    std::vector<GhostSample> Samples;  ///< by time

    bool Empty() const { return Samples.size() < 2 || LapTime <= 0.0f; }
    /// Pose at `time` s into the lap, between the two samples around it (clamped at the ends).
    GhostSample At(float time) const;
    /// Time (s) at which the lap first reached `distance` m; -1 when it never did.
    float TimeAtDistance(float distance) const;
    /// Speed (m/s) at `distance` m into the lap, 0 outside the recorded range.
    float SpeedAtDistance(float distance) const;
};

/// Hash of a track's layout data: a ghost is valid only for the layout it was driven on.
uint64_t TrackLayoutHash(const GameBalance::TrackPreset& track);

/// The file of a track and car under `folder`; names are reduced to letters, digits, '-' and
/// '_' so that no record name can point outside the folder.
std::string GhostFilePath(const std::string& folder, const std::string& track, const std::string& car);

std::vector<uint8_t> SerializeGhost(const GhostLap& lap);
/// Reads `bytes`; false with a reason ("truncated", "checksum mismatch", "newer version 3",
/// "another track layout", ...). `expectedLayout` 0 skips the layout check.
bool ParseGhost(const std::vector<uint8_t>& bytes, const std::string& track, const std::string& car,
                uint64_t expectedLayout, GhostLap& out, std::string& reason);

/// Loads the stored ghost; a missing file returns false with an empty reason.
bool LoadGhostFile(const std::string& path, const std::string& track, const std::string& car, uint64_t layout,
                   GhostLap& out, std::string& reason);
/// Writes through a temporary file and a rename, so a crash leaves the old file or the new one.
bool SaveGhostFile(const std::string& path, const GhostLap& lap, std::string& error);
