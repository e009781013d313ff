#pragma once
// Reads the authored data (JSON, see docs/content.md) into settings records:
//   <content>/settings/Settings.json and the six topical records it names,
//   <content>/regimes/*.json, <content>/cars/*.json, <content>/tracks/*.json,
// then the cars/ and tracks/ of every extra folder (racer --content DIR).
// Loading succeeds or fails as a whole: on any fault nothing is installed.
#include <functional>
#include <string>
#include <vector>

namespace GameBalance {

class CarPreset;
class TrackPreset;

/// Checks of the raw data other builders own (the "car" and "layout" objects), run on every
/// car and track read so one load reports every fault of every file. Each appends
/// "<file>: <field>: <reason>" lines.
struct ContentChecks {
    std::function<void(const CarPreset&, std::vector<std::string>& errors)> car;
    std::function<void(const TrackPreset&, std::vector<std::string>& errors)> track;
};

/// The shipped content folder: $RACER_CONTENT_DIR, else the source tree's content/ (when it
/// exists), else ./content.
std::string ContentDirectory();

/// Loads everything; on success replaces every record in Resources (the old ones are destroyed,
/// so cached Refs, B's included, reload from the new set). On failure leaves Resources as they
/// were and returns false with one "<file>: <field>: <reason>" line per fault.
bool LoadContent(const std::string& contentDir, const std::vector<std::string>& extraDirs, std::string& error,
                 const ContentChecks& checks = {});

}  // namespace GameBalance
