#pragma once
// The preferences store: string keys to integer, float or text values.
// Reads always see the last write in this process. Values are written to SQLite (one
// transaction) on Save(), before a single-mode scene change and on quit. The file lives in the
// data folder: $XDG_DATA_HOME/racer/ (fallback ~/.local/share/racer/) or the folder given to
// Open (racer --data-dir DIR). Two processes sharing a folder never corrupt it.
// A damaged store file is renamed aside (prefs.db.damaged-<n>) with a clear log line and the
// game starts with defaults.
// Save writes only the keys changed since the last save (upserts and deletes in one
// transaction), so processes sharing a store merge key by key: the last writer of a key wins.
// Open replaces the values in memory with the store's; Close saves and forgets them. Without an
// open store (tests, or when Open failed) values live in memory only.
#include <string>

class PlayerPrefs {
public:
    /// Opens (or creates) the store in `folder`; empty means the default data folder.
    /// Returns false only when no store can be used at all (values then stay in memory).
    static bool Open(const std::string& folder = "");
    /// Writes every change since the last save in one transaction and closes the file.
    static void Close();
    static bool IsOpen();
    /// The folder of the open store.
    static std::string Folder();
    static std::string DefaultFolder();

    static int GetInt(const std::string& key, int defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");
    static void SetInt(const std::string& key, int value);
    static void SetFloat(const std::string& key, float value);
    static void SetString(const std::string& key, const std::string& value);
    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    /// Writes pending changes now.
    static void Save();
};
