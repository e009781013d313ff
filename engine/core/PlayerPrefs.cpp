// The preferences store on SQLite. Values live in memory; Save() writes the keys changed since
// the last save in one IMMEDIATE transaction (upserts and deletes only), so two processes that
// share a store merge key by key: the last writer of a key wins and every other key is kept.
// WAL mode lets a reader and a writer work at once; a busy timeout waits out the other writer.
#include "engine/core/PlayerPrefs.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <variant>

#include "engine/core/Log.h"
#include "engine/core/Scene.h"

namespace fs = std::filesystem;

namespace {

using Value = std::variant<int, float, std::string>;
enum ValueType { kInt = 0, kFloat = 1, kText = 2 };
constexpr int kBusyTimeoutMs = 5000;
constexpr const char* kFileName = "prefs.db";

struct Store {
    std::map<std::string, Value> values;
    std::set<std::string> dirty;    // set since the last save
    std::set<std::string> deleted;  // deleted since the last save
    bool clearAll = false;          // DeleteAll since the last save
    sqlite3* db = nullptr;
    std::string folder;
    Action<>::Token sceneToken = 0;
    bool readOnly = false;     // opened for reading only: changes stay in memory
    bool toldUnsaved = false;  // the player has been told that changes are not kept
    std::string saveProblem;   // why the last save did not write, in plain words
};

Store& S() {
    static Store s;
    return s;
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

enum class OpenResult { Ok, Damaged, Busy, Unavailable };

/// Why the store in `dir` cannot be written, in plain words; `fallback` when no cause is found.
std::string WhyNotWritable(const std::string& dir, const std::string& path, const std::string& fallback) {
    for (const std::string& target : {dir, path}) {
        if (::access(target.c_str(), W_OK) == 0) continue;
        if (errno == EROFS) return "the data folder is on a read-only file system";
        if (errno == EACCES || errno == EPERM) return "no permission to write " + target;
    }
    struct statvfs vfs {};
    if (::statvfs(dir.c_str(), &vfs) == 0 && vfs.f_bavail == 0) return "the disk is full";
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return "the file size limit is reached";
    return fallback;
}

/// A failed write in words a player understands (SQLite says "disk I/O error" for a full disk).
std::string PlainReason(sqlite3* db, const std::string& dir, const std::string& path) {
    if (!db) return "no preferences store is open";
    const int code = sqlite3_errcode(db);
    if (code == SQLITE_FULL) return "the disk is full";
    if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_IOERR || code == SQLITE_PERM)
        return WhyNotWritable(dir, path, sqlite3_errmsg(db));
    return sqlite3_errmsg(db);
}

enum class Access { ReadWrite, ReadOnly, Immutable };

/// Opens the file and reads every entry into `out`. `reason` explains a failure. ReadOnly and
/// Immutable only read (for a folder that cannot be written): Immutable also skips SQLite's
/// locks, which need files of their own next to the store.
OpenResult OpenAndRead(const std::string& path, sqlite3*& db, std::map<std::string, Value>& out, std::string& reason,
                       Access access = Access::ReadWrite) {
    db = nullptr;
    std::string name = path;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (access != Access::ReadWrite) flags = SQLITE_OPEN_READONLY;
    if (access == Access::Immutable) {
        name = "file:";
        for (char c : path) {  // a URI: escape what would end the path
            if (c == '?' || c == '#' || c == '%') {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
                name += buf;
            } else {
                name += c;
            }
        }
        name += "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        reason = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close(db);
        db = nullptr;
        return OpenResult::Unavailable;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    auto fail = [&](int code) {
        reason = sqlite3_errmsg(db);
        sqlite3_close(db);
        db = nullptr;
        // Only a file that is not a database, or a broken one, is set aside; a store that is
        // busy or unreadable right now is left alone.
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) return OpenResult::Damaged;
        return (code == SQLITE_BUSY || code == SQLITE_LOCKED) ? OpenResult::Busy : OpenResult::Unavailable;
    };
    if (access == Access::ReadWrite && !Exec(db, "PRAGMA journal_mode=WAL")) return fail(sqlite3_errcode(db));

    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK) return fail(sqlite3_errcode(db));
    int rc = sqlite3_step(st);
    std::string check = rc == SQLITE_ROW && sqlite3_column_text(st, 0)
                            ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0))
                            : "";
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) return fail(sqlite3_errcode(db));
    if (check != "ok") {
        sqlite3_close(db);
        db = nullptr;
        const size_t lineEnd = check.find('\n', check.find('\n') + 1);  // the first finding is enough
        reason = "integrity check: " + check.substr(0, lineEnd);
        for (char& c : reason)
            if (c == '\n') c = ' ';
        return OpenResult::Damaged;
    }
    if (access == Access::ReadWrite &&
        !Exec(db, "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)"))
        return fail(sqlite3_errcode(db));
    if (sqlite3_prepare_v2(db, "SELECT key, type, value FROM prefs", -1, &st, nullptr) != SQLITE_OK) {
        // A database of some other program: not ours to read.
        const int code = sqlite3_errcode(db);
        if (code == SQLITE_ERROR) {
            reason = std::string("unexpected layout: ") + sqlite3_errmsg(db);
            sqlite3_close(db);
            db = nullptr;
            return OpenResult::Damaged;
        }
        return fail(code);
    }
    out.clear();
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const char* key = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        if (!key) continue;
        switch (sqlite3_column_int(st, 1)) {
            case kInt: out[key] = sqlite3_column_int(st, 2); break;
            case kFloat: out[key] = static_cast<float>(sqlite3_column_double(st, 2)); break;
            case kText: {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
                out[key] = std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(st, 2)));
                break;
            }
            default: break;  // a type this version does not know: left in the file untouched
        }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return fail(rc);
    return OpenResult::Ok;
}

/// OpenAndRead, tried again while another process holds the file: SQLite does not wait on its
/// busy timeout for every step of opening (switching a new file to WAL is one), so two games
/// starting together could otherwise leave one of them without a store.
OpenResult OpenAndReadPatiently(const std::string& path, sqlite3*& db, std::map<std::string, Value>& out,
                                std::string& reason) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        OpenResult r = OpenAndRead(path, db, out, reason);
        if (r != OpenResult::Busy || std::chrono::steady_clock::now() >= until) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

/// Renames a damaged store (and its WAL) to prefs.db.damaged-<n>; returns the new name.
std::string SetAside(const std::string& path) {
    std::error_code ec;
    for (int n = 1;; ++n) {
        const std::string aside = path + ".damaged-" + std::to_string(n);
        if (fs::exists(aside, ec)) continue;
        fs::rename(path, aside, ec);
        if (ec) return "";
        if (fs::exists(path + "-wal", ec)) fs::rename(path + "-wal", aside + "-wal", ec);
        fs::remove(path + "-shm", ec);
        return aside;
    }
}

/// Identity of the file at `path` (0 when there is none).
ino_t FileId(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void Touch(const std::string& key) {
    S().deleted.erase(key);
    S().dirty.insert(key);
}

}  // namespace

std::string PlayerPrefs::DefaultFolder() {
    // XDG: a relative XDG_DATA_HOME is to be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return (fs::path(xdg) / "racer").string();
    if (const char* home = std::getenv("HOME"); home && *home)
        return (fs::path(home) / ".local" / "share" / "racer").string();
    return "";
}

bool PlayerPrefs::Open(const std::string& folder) {
    Close();
    const std::string dir = folder.empty() ? DefaultFolder() : folder;
    if (dir.empty()) {
        Log::Warning("Preferences store: no data folder (HOME and XDG_DATA_HOME are unset)");
        return false;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        Log::Warning("Preferences store: cannot create {0}: {1}", dir, ec.message());
        return false;
    }
    const std::string path = (fs::path(dir) / kFileName).string();
    Store& s = S();
    std::map<std::string, Value> values;
    std::string reason;
    const ino_t inode = FileId(path);
    OpenResult result = OpenAndReadPatiently(path, s.db, values, reason);
    if (result == OpenResult::Damaged && inode != 0 && FileId(path) != inode) {
        // Another process set the damaged file aside meanwhile and made a fresh one: use that.
        result = OpenAndReadPatiently(path, s.db, values, reason);
    }
    if (result == OpenResult::Damaged) {
        const std::string aside = SetAside(path);
        if (aside.empty()) {
            Log::Warning("Preferences store {0} is damaged ({1}) and cannot be moved aside", path, reason);
            return false;
        }
        Log::Warning("Preferences store {0} is damaged ({1}); moved it to {2} and starting with defaults", path, reason,
                     aside);
        values.clear();
        result = OpenAndReadPatiently(path, s.db, values, reason);
    }
    bool readOnly = false;
    if (result == OpenResult::Ok && sqlite3_db_readonly(s.db, "main") == 1) {
        // SQLite opened a file it may not write for reading only.
        readOnly = true;
        reason = WhyNotWritable(dir, path, "the store file cannot be written");
    }
    if (result == OpenResult::Unavailable && FileId(path) != 0) {
        // A read-only mount, a folder without write permission, a full disk: the saved settings
        // are still there to be read and stay in force.
        std::string readReason;
        result = OpenAndRead(path, s.db, values, readReason, Access::ReadOnly);
        if (result != OpenResult::Ok) result = OpenAndRead(path, s.db, values, readReason, Access::Immutable);
        readOnly = result == OpenResult::Ok;
        if (readOnly) reason = WhyNotWritable(dir, path, reason);
    }
    if (result != OpenResult::Ok) {
        Log::Warning("Preferences store {0} cannot be used ({1}): settings will not be kept", path, reason);
        return false;
    }
    if (readOnly)
        Log::Warning("Preferences store {0} cannot be written ({1}): your saved settings are in force, but changes "
                     "made now will not be kept",
                     path, reason);
    s.values = std::move(values);
    s.dirty.clear();
    s.deleted.clear();
    s.clearAll = false;
    s.folder = dir;
    s.readOnly = readOnly;
    s.toldUnsaved = readOnly;
    s.saveProblem = readOnly ? reason : "";
    s.sceneToken = SceneManager::BeforeSceneChange.Add([] { PlayerPrefs::Save(); });
    return true;
}

bool PlayerPrefs::Close() {
    Store& s = S();
    if (!s.db) return true;
    const bool saved = Save();
    SceneManager::BeforeSceneChange.Remove(s.sceneToken);
    sqlite3_close(s.db);
    s.db = nullptr;
    s.folder.clear();
    s.values.clear();
    s.dirty.clear();
    s.deleted.clear();
    s.clearAll = false;
    s.readOnly = false;
    s.toldUnsaved = false;
    s.saveProblem.clear();
    return saved;
}

bool PlayerPrefs::IsOpen() { return S().db != nullptr; }
bool PlayerPrefs::IsReadOnly() { return S().db != nullptr && S().readOnly; }
std::string PlayerPrefs::SaveProblem() { return S().saveProblem; }
std::string PlayerPrefs::Folder() { return S().folder; }

bool PlayerPrefs::Save() {
    Store& s = S();
    if (s.dirty.empty() && s.deleted.empty() && !s.clearAll) return true;
    if (!s.db) {
        s.saveProblem = "no preferences store is open";
        return false;
    }
    if (s.readOnly) return false;  // told once, when the store was opened
    sqlite3* db = s.db;
    bool ok = Exec(db, "BEGIN IMMEDIATE");
    if (ok && s.clearAll) ok = Exec(db, "DELETE FROM prefs");
    sqlite3_stmt* del = nullptr;
    sqlite3_stmt* put = nullptr;
    if (ok) ok = sqlite3_prepare_v2(db, "DELETE FROM prefs WHERE key = ?1", -1, &del, nullptr) == SQLITE_OK;
    if (ok)
        ok = sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs(key, type, value) VALUES(?1, ?2, ?3)", -1, &put,
                                nullptr) == SQLITE_OK;
    for (auto it = s.deleted.begin(); ok && it != s.deleted.end(); ++it) {
        sqlite3_bind_text(del, 1, it->data(), static_cast<int>(it->size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(del) == SQLITE_DONE;
        sqlite3_reset(del);
    }
    for (auto it = s.dirty.begin(); ok && it != s.dirty.end(); ++it) {
        auto v = s.values.find(*it);
        if (v == s.values.end()) continue;
        sqlite3_bind_text(put, 1, it->data(), static_cast<int>(it->size()), SQLITE_TRANSIENT);
        if (const int* i = std::get_if<int>(&v->second)) {
            sqlite3_bind_int(put, 2, kInt);
            sqlite3_bind_int(put, 3, *i);
        } else if (const float* f = std::get_if<float>(&v->second)) {
            sqlite3_bind_int(put, 2, kFloat);
            sqlite3_bind_double(put, 3, static_cast<double>(*f));
        } else {
            const std::string& text = std::get<std::string>(v->second);
            sqlite3_bind_int(put, 2, kText);
            sqlite3_bind_text(put, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        ok = sqlite3_step(put) == SQLITE_DONE;
        sqlite3_reset(put);
    }
    sqlite3_finalize(del);
    sqlite3_finalize(put);
    if (ok) ok = Exec(db, "COMMIT");
    if (!ok) {
        // The changes stay pending and go out with the next save that works; the stored values
        // are untouched. The player hears of it once, not at every save.
        s.saveProblem = PlainReason(db, s.folder, (fs::path(s.folder) / kFileName).string());
        if (!s.toldUnsaved)
            Log::Warning("Preferences could not be saved ({0}): changes will not be kept until it can", s.saveProblem);
        s.toldUnsaved = true;
        Exec(db, "ROLLBACK");
        return false;
    }
    if (s.toldUnsaved) Log::Info("Preferences saved again");
    s.toldUnsaved = false;
    s.saveProblem.clear();
    s.dirty.clear();
    s.deleted.clear();
    s.clearAll = false;
    return true;
}

int PlayerPrefs::GetInt(const std::string& k, int d) {
    auto it = S().values.find(k);
    return it != S().values.end() && std::holds_alternative<int>(it->second) ? std::get<int>(it->second) : d;
}
float PlayerPrefs::GetFloat(const std::string& k, float d) {
    auto it = S().values.find(k);
    return it != S().values.end() && std::holds_alternative<float>(it->second) ? std::get<float>(it->second) : d;
}
std::string PlayerPrefs::GetString(const std::string& k, const std::string& d) {
    auto it = S().values.find(k);
    return it != S().values.end() && std::holds_alternative<std::string>(it->second)
               ? std::get<std::string>(it->second)
               : d;
}
void PlayerPrefs::SetInt(const std::string& k, int v) {
    S().values[k] = v;
    Touch(k);
}
void PlayerPrefs::SetFloat(const std::string& k, float v) {
    S().values[k] = v;
    Touch(k);
}
void PlayerPrefs::SetString(const std::string& k, const std::string& v) {
    S().values[k] = v;
    Touch(k);
}
bool PlayerPrefs::HasKey(const std::string& k) { return S().values.count(k) > 0; }
void PlayerPrefs::DeleteKey(const std::string& k) {
    S().values.erase(k);
    S().dirty.erase(k);
    S().deleted.insert(k);
}
void PlayerPrefs::DeleteAll() {
    S().values.clear();
    S().dirty.clear();
    S().deleted.clear();
    S().clearAll = true;
}
