// libFuzzer target over the content reader: the input becomes one file of a copy of the shipped
// content (the first byte picks which: a settings record, a regime, a car or a track), and the
// whole content is loaded with the builders' checks. The load must end (no crash, no hang, no
// exception), and every fault it reports must name its file and field:
// "<file>: <field>: <reason>" with the file inside the content folder.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/config/Resources.h"
#include "game/content/ContentChecks.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path root;
    std::vector<fs::path> files;  // every JSON file of the copy, by name
};

Folder& Content() {
    // Never destroyed: the exit handler below still needs it.
    static Folder& folder = *[] {
        auto* made = new Folder;
        Folder& f = *made;
        const char* source = std::getenv("RACER_CONTENT_DIR");
        const fs::path from = source && *source ? fs::path(source) : fs::path(RACER_SOURCE_DIR) / "content";
        f.root = fs::temp_directory_path() / ("racer-fuzz-content-" + std::to_string(::getpid()));
        fs::remove_all(f.root);
        fs::copy(from, f.root, fs::copy_options::recursive);
        for (const auto& e : fs::recursive_directory_iterator(f.root))
            if (e.is_regular_file() && e.path().extension() == ".json") f.files.push_back(e.path());
        std::sort(f.files.begin(), f.files.end());
        GameBalance::Resources::SetAutoLoad(false);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Content().root, ec);
        });
        return made;
    }();
    return folder;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const fs::path& p, const uint8_t* data, size_t size) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Folder& f = Content();
    const fs::path& target = f.files[data[0] % f.files.size()];
    const std::string original = ReadAll(target);
    WriteAll(target, data + 1, size - 1);

    std::string error;
    const bool loaded = GameBalance::LoadContent(f.root.string(), {}, error, BuilderContentChecks());
    WriteAll(target, reinterpret_cast<const uint8_t*>(original.data()), original.size());
    GameBalance::Resources::UnloadAll();

    if (!loaded) {
        if (error.empty()) std::abort();  // a refusal without a word
        std::stringstream lines(error);
        const std::string prefix = f.root.string() + "/";
        for (std::string line; std::getline(lines, line);) {
            // "<file>: <field>: <reason>", the file in the content folder, field and reason given.
            const size_t a = line.find(": ");
            const size_t b = a == std::string::npos ? a : line.find(": ", a + 2);
            if (line.rfind(prefix, 0) != 0 || a == std::string::npos || b == std::string::npos || b == a + 2 ||
                b + 2 >= line.size())
                std::abort();
        }
    }
    return 0;
}
