// A tiny program around the preferences store, run by the tests as a second process:
//   prefs_probe DIR cmd... with cmd one of
//     set-int K N | set-float K F | set-string K S | delete K | save | get K
//     burst PREFIX COUNT   (sets PREFIX0..PREFIX<COUNT-1> and "shared", saving after each)
// "get" prints "K=<type>:<value>" (type int, float, string or none). The store is closed at exit.
// Exits 4 when the store logged a warning (a save that had to wait for a retry counts).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int warnings = 0;
    Log::AddSink([&](const LogLine& line) { warnings += line.level != LogLevel::Info; });
    if (!PlayerPrefs::Open(argv[1])) return 3;
    for (int i = 2; i < argc; ++i) {
        const std::string cmd = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (cmd == "set-int") {
            std::string k = next();
            PlayerPrefs::SetInt(k, std::atoi(next().c_str()));
        } else if (cmd == "set-float") {
            std::string k = next();
            PlayerPrefs::SetFloat(k, std::strtof(next().c_str(), nullptr));
        } else if (cmd == "set-string") {
            std::string k = next();
            PlayerPrefs::SetString(k, next());
        } else if (cmd == "delete") {
            PlayerPrefs::DeleteKey(next());
        } else if (cmd == "save") {
            PlayerPrefs::Save();
        } else if (cmd == "get") {
            const std::string k = next();
            const char* none = "\x01";
            if (PlayerPrefs::GetString(k, none) != none)
                std::printf("%s=string:%s\n", k.c_str(), PlayerPrefs::GetString(k).c_str());
            else if (PlayerPrefs::HasKey(k) && PlayerPrefs::GetInt(k, -12345) != -12345)
                std::printf("%s=int:%d\n", k.c_str(), PlayerPrefs::GetInt(k));
            else if (PlayerPrefs::HasKey(k))
                std::printf("%s=float:%.9g\n", k.c_str(), PlayerPrefs::GetFloat(k));
            else
                std::printf("%s=none\n", k.c_str());
        } else if (cmd == "burst") {
            const std::string prefix = next();
            const int count = std::atoi(next().c_str());
            for (int n = 0; n < count; ++n) {
                PlayerPrefs::SetInt(prefix + std::to_string(n), n);
                PlayerPrefs::SetString("shared", prefix);
                PlayerPrefs::Save();
            }
        } else {
            return 2;
        }
    }
    PlayerPrefs::Close();
    return warnings ? 4 : 0;
}
