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
// A store that exists but cannot be written (read-only mount, folder without write permission,
// full disk) is opened for reading: the saved values stay in force, changes live in memory, and
// the player is told once, in a warning, that they will not be kept.
#include <string>

class PlayerPrefs {
public:
    /// Opens (or creates) the store in `folder`; empty means the default data folder.
    /// Returns false only when no store can be used at all (values then stay in memory).
    static bool Open(const std::string& folder = "");
    /// Writes every change since the last save in one transaction and closes the file. False
    /// when changes could not be written (they are lost with the close).
    static bool Close();
    static bool IsOpen();
    /// Open, but only for reading: nothing set now is kept.
    static bool IsReadOnly();
    /// Why the last save did not write, in plain words ("the disk is full"); empty after a save
    /// that worked.
    static std::string SaveProblem();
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
    /// Writes pending changes now. True when nothing is left unsaved; false when the store is
    /// read-only, missing or the write failed (the changes then stay pending in memory).
    static bool Save();
};
