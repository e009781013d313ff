/*
 * Guards both directions of the store: integer reads pass through CheckedInt with a rule for their
 * key, and setters refuse or clamp bad input before writing. The display and text-size setters
 * compare with the current value first, so subscribers hear only of real changes. The lists of
 * frame caps and text sizes are both the offered choices and the validity rule, while
 * WindowSizes() is only an offer: other sizes within the limits are accepted too.
 */
#include "game/profile/PlayerOptions.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "game/config/ActionExtentions.h"
#include "game/profile/IMixerControl.h"

namespace {

constexpr const char* kFullscreen = "Fullscreen";
constexpr const char* kWidth = "WindowWidth";
constexpr const char* kHeight = "WindowHeight";
constexpr const char* kFrameCap = "FrameCap";
constexpr const char* kTextSize = "TextSize";
// CheckedInt returns its fallback without testing it, so this must itself be one of FrameCaps().
constexpr int kDefaultFrameCap = 60;
/// Normal on desktop, Large on a phone, where the interface is drawn much smaller.
int DefaultTextSize() { return Application::IsMobilePlatform() ? 2 : 1; }

/// The stored integer, or `fallback` (stored back, with a warning) when it fails `valid`.
template <class Valid>
int CheckedInt(const char* key, int fallback, Valid valid) {
    // A missing key is not written back, which lets HasFrameCap() tell an untouched option from a
    // chosen one.
    if (!PlayerPrefs::HasKey(key)) return fallback;
    const int value = PlayerPrefs::GetInt(key, fallback);
    if (valid(value)) return value;
    Log::Warning("Stored option {0} = {1} is out of range: using {2}", key, value, fallback);
    // Repairing the store here means that the next read passes the check and does not warn again.
    PlayerPrefs::SetInt(key, fallback);
    return fallback;
}

bool IsVolumeGroup(const std::string& group) {
    // The match is exact and case-sensitive: "master" is not a group.
    const auto& g = PlayerOptions::VolumeGroups();
    return std::find(g.begin(), g.end(), group) != g.end();
}

}  // namespace

bool PlayerOptions::Fullscreen() {
    return CheckedInt(kFullscreen, 0, [](int v) { return v == 0 || v == 1; }) == 1;
}

void PlayerOptions::SetFullscreen(bool fullscreen) {
    if (fullscreen == Fullscreen()) return;
    PlayerPrefs::SetInt(kFullscreen, fullscreen ? 1 : 0);
    ActionExtentions::SafeInvoke(OnDisplayChanged);
}

WindowSize PlayerOptions::GetWindowSize() {
    const WindowSize d;
    // Width and height are checked separately, so a stored 100 x 900 reads as 1280 x 900.
    return {CheckedInt(kWidth, d.Width, [](int v) { return v >= kMinWidth && v <= kMaxWidth; }),
            CheckedInt(kHeight, d.Height, [](int v) { return v >= kMinHeight && v <= kMaxHeight; })};
}

bool PlayerOptions::SetWindowSize(WindowSize size) {
    // Both sides are tested before anything is written, so a bad height cannot leave a new width
    // behind. The limits themselves are allowed.
    if (size.Width < kMinWidth || size.Width > kMaxWidth || size.Height < kMinHeight || size.Height > kMaxHeight)
        return false;
    if (size == GetWindowSize()) return true;
    PlayerPrefs::SetInt(kWidth, size.Width);
    PlayerPrefs::SetInt(kHeight, size.Height);
    // Raised once, after both sides are stored, so a handler reading GetWindowSize() never sees
    // half a change.
    ActionExtentions::SafeInvoke(OnDisplayChanged);
    return true;
}

const std::vector<WindowSize>& PlayerOptions::WindowSizes() {
    static const std::vector<WindowSize> sizes = {{1024, 576}, {1280, 720}, {1600, 900}, {1920, 1080}, {2560, 1440}};
    return sizes;
}

int PlayerOptions::FrameCap() {
    return CheckedInt(kFrameCap, kDefaultFrameCap, [](int v) {
        const auto& caps = FrameCaps();
        return std::find(caps.begin(), caps.end(), v) != caps.end();
    });
}

// FrameCap() alone cannot tell a chosen 60 from the default 60, so the key must be present as
// well.
bool PlayerOptions::HasFrameCap() { return PlayerPrefs::HasKey(kFrameCap) && FrameCap() == PlayerPrefs::GetInt(kFrameCap); }

bool PlayerOptions::SetFrameCap(int fps) {
    const auto& caps = FrameCaps();
    if (std::find(caps.begin(), caps.end(), fps) == caps.end()) return false;
    // Without the HasFrameCap() test, picking 60 on a fresh store would return early with no key
    // written, and the graphics settings' target would go on applying.
    if (HasFrameCap() && fps == FrameCap()) return true;
    PlayerPrefs::SetInt(kFrameCap, fps);
    // Takes effect at once; GameOptions::SetCurrentQuality reads the cap again, so a later quality
    // change keeps it.
    Application::SetTargetFrameRate(fps);
    ActionExtentions::SafeInvoke(OnDisplayChanged);
    return true;
}

const std::vector<int>& PlayerOptions::FrameCaps() {
    static const std::vector<int> caps = {30, 60, 90, 120, 144};
    return caps;
}

int PlayerOptions::TextSizeIndex() {
    return CheckedInt(kTextSize, DefaultTextSize(),
                      [](int v) { return v >= 0 && v < static_cast<int>(TextSizes().size()); });
}

bool PlayerOptions::SetTextSizeIndex(int index) {
    if (index < 0 || index >= static_cast<int>(TextSizes().size())) return false;
    if (index == TextSizeIndex()) return true;
    PlayerPrefs::SetInt(kTextSize, index);
    // Subscribers get the scale, not the index: index 2 sends 1.25.
    ActionExtentions::SafeInvoke(OnTextSizeChanged, TextSizes()[index].Scale);
    return true;
}

const std::vector<TextSizeChoice>& PlayerOptions::TextSizes() {
    static const std::vector<TextSizeChoice> sizes = {{"Small", 0.85f}, {"Normal", 1.0f}, {"Large", 1.25f}, {"Huge", 1.5f}};
    return sizes;
}

const std::vector<std::string>& PlayerOptions::VolumeGroups() {
    static const std::vector<std::string> groups = {"Master", "Game", "UI"};
    return groups;
}

float PlayerOptions::Volume(const std::string& group) {
    const std::string key = VolumeKey(group);
    // An unknown group reads as full volume, with no warning and nothing stored.
    if (!IsVolumeGroup(group) || !PlayerPrefs::HasKey(key)) return 1.0f;
    const float v = PlayerPrefs::GetFloat(key, 1.0f);
    if (std::isfinite(v) && v >= 0.0f && v <= 1.0f) return v;
    Log::Warning("Stored option {0} = {1} is out of range: using 1", key, v);
    PlayerPrefs::SetFloat(key, 1.0f);
    return 1.0f;
}

bool PlayerOptions::SetVolume(const std::string& group, float volume) {
    // NaN has to be refused here because clamp would let it through; infinities are refused as
    // well, not clamped.
    if (!IsVolumeGroup(group) || !std::isfinite(volume)) return false;
    volume = std::clamp(volume, 0.0f, 1.0f);
    PlayerPrefs::SetFloat(VolumeKey(group), volume);
    // With no mixer registered the volume is only stored, and ApplyVolumes() can hand it over
    // later.
    if (IMixerControl* mixer = IMixerControl::Current()) mixer->SetUserVolume(group, volume);
    return true;
}

void PlayerOptions::ApplyVolumes() {
    IMixerControl* mixer = IMixerControl::Current();
    // Does nothing until a mixer is registered, so the call has to come after IMixerControl::Set.
    // Groups without a stored volume are sent 1.
    if (!mixer) return;
    for (const std::string& g : VolumeGroups()) mixer->SetUserVolume(g, Volume(g));
}
