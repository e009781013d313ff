#pragma once
// What the engine tells the game about the running application: version, platform,
// frame-rate target and graphics quality levels. Quality level names are set by the game.
#include <string>
#include <vector>

#include "engine/core/Action.h"

class Application {
public:
    static const std::string& Version();
    static void SetVersion(std::string version);
    /// True on phones and tablets. Desktop builds report false unless set (tests, --mobile).
    static bool IsMobilePlatform() { return s_Mobile; }
    static void SetMobilePlatform(bool mobile) { s_Mobile = mobile; }
    /// Frames per second the loop aims at; -1 means as fast as the display allows.
    static int TargetFrameRate() { return s_TargetFrameRate; }
    static void SetTargetFrameRate(int fps) { s_TargetFrameRate = fps; }
    /// Highest shader detail the renderer may use (100..600 style levels; the game sets it).
    static int ShaderDetailLimit() { return s_ShaderDetail; }
    static void SetShaderDetailLimit(int limit) { s_ShaderDetail = limit; }
    /// Asks the loop to end after the current frame.
    static void Quit(int exitCode = 0) {
        s_QuitRequested = true;
        s_ExitCode = exitCode;
    }
    static bool QuitRequested() { return s_QuitRequested; }
    static int ExitCode() { return s_ExitCode; }
    static void ResetQuit() { s_QuitRequested = false; s_ExitCode = 0; }
    /// True when running without a window (--headless).
    static bool IsHeadless() { return s_Headless; }
    static void SetHeadless(bool headless) { s_Headless = headless; }

private:
    static inline bool s_Mobile = false;
    static inline int s_TargetFrameRate = -1;
    static inline int s_ShaderDetail = 600;
    static inline bool s_QuitRequested = false;
    static inline int s_ExitCode = 0;
    static inline bool s_Headless = false;
};

class QualitySettings {
public:
    static const std::vector<std::string>& Names() { return s_Names; }
    static void SetNames(std::vector<std::string> names) { s_Names = std::move(names); }
    static int GetQualityLevel() { return s_Level; }
    /// Clamps to the known levels and raises Changed when the level moves.
    static void SetQualityLevel(int level);
    /// Whether the current level draws shadows (the top half of the levels).
    static bool ShadowsEnabled() { return s_Level >= static_cast<int>(s_Names.size()) / 2; }
    static inline Action<int> Changed;

private:
    static inline std::vector<std::string> s_Names = {"Low", "Medium", "High"};
    static inline int s_Level = 2;
};
