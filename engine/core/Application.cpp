/*
 * Holds the version text in a function-local static and clamps quality level changes before
 * announcing them.
 */
#include "engine/core/Application.h"

namespace {
std::string& VersionText() {
    static std::string version = "0.1.0";
    return version;
}
}  // namespace

const std::string& Application::Version() { return VersionText(); }
void Application::SetVersion(std::string version) { VersionText() = std::move(version); }

void QualitySettings::SetQualityLevel(int level) {
    int maxLevel = static_cast<int>(s_Names.size()) - 1;
    if (level < 0) level = 0;
    if (level > maxLevel) level = maxLevel;
    if (level == s_Level) return;
    // Stored before Changed is raised, so handlers calling GetQualityLevel see the new level.
    s_Level = level;
    Changed.Invoke(level);
}
