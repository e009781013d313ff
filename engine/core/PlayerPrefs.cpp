// In-memory stand-in; the SQLite store replaces it.
#include "engine/core/PlayerPrefs.h"

#include <map>
#include <variant>

namespace {
std::map<std::string, std::variant<int, float, std::string>>& Values() {
    static std::map<std::string, std::variant<int, float, std::string>> v;
    return v;
}
}  // namespace

bool PlayerPrefs::Open(const std::string&) { return true; }
void PlayerPrefs::Close() {}
bool PlayerPrefs::IsOpen() { return true; }
std::string PlayerPrefs::Folder() { return ""; }
std::string PlayerPrefs::DefaultFolder() { return ""; }
int PlayerPrefs::GetInt(const std::string& k, int d) {
    auto it = Values().find(k);
    return it != Values().end() && std::holds_alternative<int>(it->second) ? std::get<int>(it->second) : d;
}
float PlayerPrefs::GetFloat(const std::string& k, float d) {
    auto it = Values().find(k);
    return it != Values().end() && std::holds_alternative<float>(it->second) ? std::get<float>(it->second) : d;
}
std::string PlayerPrefs::GetString(const std::string& k, const std::string& d) {
    auto it = Values().find(k);
    return it != Values().end() && std::holds_alternative<std::string>(it->second) ? std::get<std::string>(it->second)
                                                                                   : d;
}
void PlayerPrefs::SetInt(const std::string& k, int v) { Values()[k] = v; }
void PlayerPrefs::SetFloat(const std::string& k, float v) { Values()[k] = v; }
void PlayerPrefs::SetString(const std::string& k, const std::string& v) { Values()[k] = v; }
bool PlayerPrefs::HasKey(const std::string& k) { return Values().count(k) > 0; }
void PlayerPrefs::DeleteKey(const std::string& k) { Values().erase(k); }
void PlayerPrefs::DeleteAll() { Values().clear(); }
void PlayerPrefs::Save() {}
