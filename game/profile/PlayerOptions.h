#pragma once
// The options of the settings window beyond the game's own (GameOptions): display, text size
// and volumes. Kept in the preferences store; every read goes to the store and checks the value:
// a stored value outside its range (an edited or older store) logs one warning naming the key,
// reads as the default, and is put right in the store, so nothing else ever sees it.
//
//   key              type    range / choices                      default
//   "Fullscreen"     int     0 window, 1 fullscreen on the desktop   0
//   "WindowWidth"    int     kMinWidth..kMaxWidth pixels              1280
//   "WindowHeight"   int     kMinHeight..kMaxHeight pixels            720
//   "FrameCap"       int     one of FrameCaps() (frames a second)     60
//   "TextSize"       int     index into TextSizes()                   1 Normal (2 Large on a phone)
//   "Volume.<group>" float   0..1, group "Master", "Game" or "UI"     1
//
// Display changes are applied by the window (the app subscribes to OnDisplayChanged); the
// text size by the interface (OnTextSizeChanged); volumes go to the mixer at once.
#include <string>
#include <vector>

#include "engine/core/Action.h"

struct WindowSize {
    int Width = 1280;
    int Height = 720;
    bool operator==(const WindowSize&) const = default;
};

struct TextSizeChoice {
    const char* Caption;
    float Scale;  ///< multiplies every font size of the interface
};

class PlayerOptions {
public:
    static constexpr int kMinWidth = 640, kMaxWidth = 7680;
    static constexpr int kMinHeight = 360, kMaxHeight = 4320;

    static inline Action<> OnDisplayChanged;
    static inline Action<float> OnTextSizeChanged;  ///< the new scale

    static bool Fullscreen();
    static void SetFullscreen(bool fullscreen);
    static WindowSize GetWindowSize();
    /// False (nothing stored) for a size outside the range.
    static bool SetWindowSize(WindowSize size);
    /// The sizes the settings window offers.
    static const std::vector<WindowSize>& WindowSizes();

    /// Frames a second.
    static int FrameCap();
    /// The player chose a frame cap (else the graphics settings' target applies).
    static bool HasFrameCap();
    /// False (nothing stored) for a value that is not one of FrameCaps().
    static bool SetFrameCap(int fps);
    static const std::vector<int>& FrameCaps();

    static int TextSizeIndex();
    static float TextScale() { return TextSizes()[TextSizeIndex()].Scale; }
    /// False (nothing stored) for an index outside TextSizes().
    static bool SetTextSizeIndex(int index);
    static const std::vector<TextSizeChoice>& TextSizes();

    /// Groups with a volume setting, in the settings window's order.
    static const std::vector<std::string>& VolumeGroups();
    static float Volume(const std::string& group);
    /// Clamped to 0..1; applied to the mixer at once. False for an unknown group.
    static bool SetVolume(const std::string& group, float volume);
    /// Hands every stored volume to the mixer (at game start).
    static void ApplyVolumes();

    static std::string VolumeKey(const std::string& group) { return "Volume." + group; }
};
