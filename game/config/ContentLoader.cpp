// The content loader: JSON files to settings records (format in docs/content.md). This file
// holds the load as a whole (folders, file order, install); the records are read in
// ContentLoaderSettings.cpp, ContentLoaderRegimes.cpp and ContentLoaderCars.cpp and their
// cross-references resolved in ContentLoaderResolve.cpp.
#include "game/config/ContentLoader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "game/config/ContentLoaderInternal.h"
#include "game/config/Resources.h"

namespace GameBalance {

namespace fs = std::filesystem;

// Finds the shipped content folder, taking the first source that applies; the result is not
// checked here, so a wrong path shows up as a fault in Loader::Run.
std::string ContentDirectory() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("RACER_CONTENT_DIR"); env && *env) return env;
#ifdef RACER_CONTENT_SOURCE_DIR
    std::error_code ec;
    if (fs::is_directory(RACER_CONTENT_SOURCE_DIR, ec)) return RACER_CONTENT_SOURCE_DIR;
#endif
    return "content";
}

namespace ContentLoading {

// Lists the .json files directly in dir, without descending into subfolders. A missing folder
// gives an empty list, not a fault.
std::vector<fs::path> Loader::JsonFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return files;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec) && e.path().extension() == ".json") files.push_back(e.path());
    // Directory iteration has no fixed order. Sorting by file name keeps the car order, and which
    // of two clashing files gets the fault, the same on each run.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

bool Loader::CheckAssetName(ContentReader& r, const std::string& name) {
    // Asset names become preference keys and template names ("Car/<name>").
    bool ok = !name.empty();
    // isalnum is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) ok = false;
    if (!ok) r.Fail("file name", "asset names use only letters, digits, '_' and '-'");
    return ok;
}

bool Loader::Run(const fs::path& root, const std::vector<std::string>& extraDirs) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        Fail(root.string(), "content folder", "not found");
        return false;
    }
    ReadSettings(root);
    for (const fs::path& f : JsonFiles(root / "regimes")) ReadRegime(f);
    // Shipped cars and tracks go before the extra folders, so when an extra file reuses a name,
    // the extra file gets the fault.
    for (const fs::path& f : JsonFiles(root / "cars")) ReadCar(f, false);
    for (const fs::path& f : JsonFiles(root / "tracks")) ReadTrack(f, false);
    for (const std::string& extra : extraDirs) {
        const fs::path dir(extra);
        if (!fs::is_directory(dir, ec)) {
            Fail(extra, "content folder", "not found");
            continue;
        }
        if (!fs::is_directory(dir / "cars", ec) && !fs::is_directory(dir / "tracks", ec)) {
            Fail(extra, "content folder", "holds neither a cars/ nor a tracks/ folder");
            continue;
        }
        for (const fs::path& f : JsonFiles(dir / "cars")) ReadCar(f, true);
        for (const fs::path& f : JsonFiles(dir / "tracks")) ReadTrack(f, true);
    }
    // Files may name records that are read later, so links wait until everything is read. This
    // runs even after faults, to report bad references in the same load.
    Resolve();
    return m_Errors.empty();
}

}  // namespace ContentLoading

bool LoadContent(const std::string& contentDir, const std::vector<std::string>& extraDirs, std::string& error,
                 const ContentChecks& checks) {
    std::vector<std::string> errors;
    ContentLoading::Loader loader(errors, checks);
    if (!loader.Run(contentDir, extraDirs)) {
        error.clear();
        for (size_t i = 0; i < errors.size(); ++i) error += (i ? "\n" : "") + errors[i];
        return false;
    }
    error.clear();
    // Reached only when the load had no faults. The old records go before the new ones arrive,
    // since both sets use names such as "Settings".
    Resources::UnloadAll();
    for (auto& record : loader.TakeRecords()) Resources::Add(std::move(record));
    return true;
}

}  // namespace GameBalance
