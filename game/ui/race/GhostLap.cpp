/*
 * Turns a recorded lap into a binary file and back, and answers what the car was doing at a given
 * time or distance. Saving runs SerializeGhost through Writer and swaps the result into place;
 * loading reads the whole file and lets ParseGhost check it through Reader before handing over a
 * lap. The write order in SerializeGhost and the read order in ParseGhost are one contract and
 * must change together, with the version. The lookup by time relies on samples sorted by time,
 * which ParseGhost enforces.
 */
#include "game/ui/race/GhostLap.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/Format.h"
#include "game/config/TrackPreset.h"

namespace {

constexpr char kMagic[4] = {'R', 'G', 'H', 'O'};
// Must match both the float list in SerializeGhost and the v[] indices in ParseGhost. At 4 bytes a
// float, one sample takes 40 bytes.
constexpr size_t kFloatsPerSample = 10;

uint64_t Fnv1a64(const uint8_t* data, size_t n, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < n; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}
uint32_t Fnv1a32(const uint8_t* data, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) {
        h ^= data[i];
        h *= 16777619u;
    }
    return h;
}

class Writer {
public:
    std::vector<uint8_t> bytes;
    void U16(uint16_t v) { Raw(v, 2); }
    void U32(uint32_t v) { Raw(v, 4); }
    void U64(uint64_t v) { Raw(v, 8); }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Text(const std::string& s) {
        const size_t n = std::min(s.size(), GhostLap::kMaxName);
        U16(static_cast<uint16_t>(n));
        bytes.insert(bytes.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
    }

private:
    // Emits the low byte first by shifting, so the file is little-endian whatever the machine's
    // own byte order.
    void Raw(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
};

// Every read checks the bounds first and returns false without moving on, so m_Pos never passes
// m_End and Left() cannot wrap. It keeps a reference to the bytes, which must outlive it.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& b, size_t end) : m_Bytes(b), m_End(end) {}
    bool U16(uint16_t& v) { return Raw(v, 2); }
    bool U32(uint32_t& v) { return Raw(v, 4); }
    bool U64(uint64_t& v) { return Raw(v, 8); }
    bool F32(float& f) {
        uint32_t v = 0;
        if (!U32(v)) return false;
        std::memcpy(&f, &v, 4);
        return true;
    }
    bool Text(std::string& s) {
        uint16_t n = 0;
        if (!U16(n) || n > GhostLap::kMaxName || m_Pos + n > m_End) return false;
        s.assign(reinterpret_cast<const char*>(m_Bytes.data() + m_Pos), n);
        m_Pos += n;
        return true;
    }
    size_t Left() const { return m_End - m_Pos; }

private:
    template <class T>
    bool Raw(T& v, int n) {
        if (m_Pos + static_cast<size_t>(n) > m_End) return false;
        uint64_t r = 0;
        for (int i = 0; i < n; ++i) r |= static_cast<uint64_t>(m_Bytes[m_Pos + static_cast<size_t>(i)]) << (8 * i);
        m_Pos += static_cast<size_t>(n);
        v = static_cast<T>(r);
        return true;
    }
    const std::vector<uint8_t>& m_Bytes;
    size_t m_End;
    size_t m_Pos = 0;
};

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

// The two early returns guarantee that upper_bound finds neither the first sample nor the end, so
// both *it and *(it - 1) exist. With samples at 0.1 s and 0.2 s, a time of 0.125 s gives t = 0.25,
// a quarter of the way from a to b.
GhostSample GhostLap::At(float time) const {
    if (Samples.empty()) return {};
    if (time <= Samples.front().Time) return Samples.front();
    if (time >= Samples.back().Time) return Samples.back();
    auto it = std::upper_bound(Samples.begin(), Samples.end(), time,
                               [](float t, const GhostSample& s) { return t < s.Time; });
    const GhostSample& b = *it;
    const GhostSample& a = *(it - 1);
    const float span = b.Time - a.Time;
    const float t = span > 0.0f ? (time - a.Time) / span : 0.0f;
    GhostSample s;
    s.Time = time;
    s.Position = Vector3::LerpUnclamped(a.Position, b.Position, t);
    s.Rotation = Quaternion::Slerp(a.Rotation, b.Rotation, t);
    s.Speed = Lerp(a.Speed, b.Speed, t);
    s.Distance = Lerp(a.Distance, b.Distance, t);
    return s;
}

// Scans in recording order and stops at the first pair whose later sample reaches the distance.
// From 100 m at 5.0 s to 104 m at 5.1 s, 101 m gives 5.025 s. Fewer than two samples give -1.
float GhostLap::TimeAtDistance(float distance) const {
    for (size_t i = 1; i < Samples.size(); ++i) {
        const GhostSample& a = Samples[i - 1];
        const GhostSample& b = Samples[i];
        if (b.Distance < distance) continue;
        // Can hold only for the first pair, since later ones start where the previous pair fell
        // short. A distance before the first sample therefore gets that sample's time.
        if (a.Distance >= distance) return a.Time;
        const float span = b.Distance - a.Distance;
        return span > 0.0f ? Lerp(a.Time, b.Time, (distance - a.Distance) / span) : b.Time;
    }
    return -1.0f;
}

float GhostLap::SpeedAtDistance(float distance) const {
    const float t = TimeAtDistance(distance);
    return t < 0.0f ? 0.0f : At(t).Speed;
}

// Hashes the dumped text, so a change in how the layout is written out invalidates stored ghosts
// just as a changed layout does.
uint64_t TrackLayoutHash(const GameBalance::TrackPreset& track) {
    const std::string text = track.LayoutData().dump();
    return Fnv1a64(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string GhostFilePath(const std::string& folder, const std::string& track, const std::string& car) {
    // Works byte by byte on at most 64 bytes: "Ring 1/B" becomes "Ring_1_B". Different names can
    // thus end up with the same file, which is why ParseGhost also compares the names stored
    // inside it.
    auto clean = [](const std::string& s) {
        std::string out;
        for (char c : s.substr(0, 64))
            out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
        return out.empty() ? std::string("_") : out;
    };
    std::filesystem::path p(folder.empty() ? std::string(".") : folder);
    p /= "ghosts";
    p /= clean(track) + "_" + clean(car) + ".ghost";
    return p.string();
}

std::vector<uint8_t> SerializeGhost(const GhostLap& lap) {
    Writer w;
    w.bytes.insert(w.bytes.end(), kMagic, kMagic + 4);
    w.U32(GhostLap::kVersion);
    w.U64(lap.LayoutHash);
    w.Text(lap.Track);
    w.Text(lap.Car);
    w.F32(lap.LapTime);
    w.F32(lap.SampleInterval);
    // The count written is the clipped one, so a lap with too many samples loses its end but still
    // passes the limit in ParseGhost.
    const size_t n = std::min<size_t>(lap.Samples.size(), GhostLap::kMaxSamples);
    w.U32(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const GhostSample& s = lap.Samples[i];
        for (float f : {s.Time, s.Position.x, s.Position.y, s.Position.z, s.Rotation.x, s.Rotation.y, s.Rotation.z,
                        s.Rotation.w, s.Speed, s.Distance})
            w.F32(f);
    }
    // The sum is taken before U32 appends it, so it covers everything but itself.
    w.U32(Fnv1a32(w.bytes.data(), w.bytes.size()));
    // bytes is a member of w, so a plain return would copy it.
    return std::move(w.bytes);
}

bool ParseGhost(const std::vector<uint8_t>& bytes, const std::string& track, const std::string& car,
                uint64_t expectedLayout, GhostLap& out, std::string& reason) {
    // The header is read before the checksum so that a newer version is named as such.
    if (bytes.size() < 8) {
        reason = "truncated";
        return false;
    }
    if (std::memcmp(bytes.data(), kMagic, 4) != 0) {
        reason = "not a ghost file";
        return false;
    }
    Reader head(bytes, bytes.size());
    uint32_t magic = 0, version = 0;
    head.U32(magic);
    head.U32(version);
    if (version > GhostLap::kVersion) {
        reason = Format("newer version {0}", version);
        return false;
    }
    if (version != GhostLap::kVersion) {
        reason = Format("unknown version {0}", version);
        return false;
    }
    if (bytes.size() < 12) {
        reason = "truncated";
        return false;
    }
    // The last four bytes are the checksum; ending the reader before them keeps it from being read
    // as data.
    const size_t body = bytes.size() - 4;
    GhostLap lap;
    Reader r(bytes, body);
    uint32_t count = 0;
    if (!r.U32(magic) || !r.U32(version) || !r.U64(lap.LayoutHash) || !r.Text(lap.Track) || !r.Text(lap.Car) ||
        !r.F32(lap.LapTime) || !r.F32(lap.SampleInterval) || !r.U32(count)) {
        reason = "truncated";
        return false;
    }
    if (count > GhostLap::kMaxSamples) {
        reason = Format("{0} samples (at most {1})", count, GhostLap::kMaxSamples);
        return false;
    }
    // The exact size is checked before the samples are allocated, and it is also why the F32
    // results in the loop below can be ignored. 100 samples must leave exactly 4000 bytes.
    if (r.Left() != static_cast<size_t>(count) * kFloatsPerSample * 4) {
        reason = r.Left() < static_cast<size_t>(count) * kFloatsPerSample * 4 ? "truncated" : "trailing bytes";
        return false;
    }
    const uint8_t* tail = bytes.data() + body;
    const uint32_t stored = static_cast<uint32_t>(tail[0]) | static_cast<uint32_t>(tail[1]) << 8 |
                            static_cast<uint32_t>(tail[2]) << 16 | static_cast<uint32_t>(tail[3]) << 24;
    if (stored != Fnv1a32(bytes.data(), body)) {
        reason = "checksum mismatch";
        return false;
    }
    if (lap.Track != track || lap.Car != car) {
        reason = Format("recorded for {0} with {1}", lap.Track, lap.Car);
        return false;
    }
    if (expectedLayout != 0 && lap.LayoutHash != expectedLayout) {
        reason = "another track layout";
        return false;
    }
    lap.Samples.resize(count);
    // Equal times are accepted, as At() steps past duplicates; only a step back in time is
    // refused.
    float prevTime = -1.0f;
    for (GhostSample& s : lap.Samples) {
        float v[kFloatsPerSample];
        for (float& f : v) r.F32(f);
        for (float f : v)
            if (!std::isfinite(f)) {
                reason = "damaged sample";
                return false;
            }
        s.Time = v[0];
        s.Position = {v[1], v[2], v[3]};
        // Brought back to unit length before At() passes it to Slerp.
        s.Rotation = Quaternion(v[4], v[5], v[6], v[7]).Normalized();
        s.Speed = v[8];
        s.Distance = v[9];
        if (s.Time < prevTime) {
            reason = "samples out of order";
            return false;
        }
        prevTime = s.Time;
    }
    // Written as !(x > 0) so that NaN is refused too. Two samples are the same minimum that
    // GhostLap::Empty() uses.
    if (!(lap.LapTime > 0.0f) || !std::isfinite(lap.LapTime) || lap.Samples.size() < 2) {
        reason = "no lap in the file";
        return false;
    }
    // The only write to out, so a refused file leaves the caller's lap as it was.
    out = std::move(lap);
    reason.clear();
    return true;
}

bool LoadGhostFile(const std::string& path, const std::string& track, const std::string& car, uint64_t layout,
                   GhostLap& out, std::string& reason) {
    reason.clear();
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    // A ghost of a few hours is a few tens of MiB at most: refuse anything larger unread.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > 64ull * 1024 * 1024) {
        reason = "file too large";
        return false;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return ParseGhost(bytes, track, car, layout, out, reason);
}

bool SaveGhostFile(const std::string& path, const GhostLap& lap, std::string& error) {
    std::error_code ec;
    const std::filesystem::path target(path);
    std::filesystem::create_directories(target.parent_path(), ec);
    const std::string tmp = path + ".tmp";
    {
        // The enclosing block closes the stream, and so flushes it, before the rename below moves
        // the file.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) {
            error = Format("cannot write {0}", tmp);
            return false;
        }
        const std::vector<uint8_t> bytes = SerializeGhost(lap);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f) {
            error = Format("cannot write {0}", tmp);
            return false;
        }
    }
    // Replaces an existing target in one step; until then the old ghost stays untouched.
    std::filesystem::rename(tmp, target, ec);
    if (ec) {
        error = Format("cannot replace {0}: {1}", path, ec.message());
        // Reuses ec, so the message above has to be formatted first.
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}
