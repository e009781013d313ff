#pragma once
// The store of loaded data records (the game's built-in resources). It owns every record the
// content loader read; records are found by type and asset name. The first lookup in a process
// that finds the store empty loads the shipped content (ContentDirectory()), once.
#include <memory>
#include <string>
#include <vector>

#include "game/config/DataAsset.h"

namespace GameBalance {

class Resources {
public:
    /// Takes ownership; returns the stored record.
    static DataAsset* Add(std::unique_ptr<DataAsset> asset);
    template <class T>
    static T* Add(std::unique_ptr<T> asset) {
        T* raw = asset.get();
        Add(std::unique_ptr<DataAsset>(std::move(asset)));
        return raw;
    }
    /// The first record of type T (or a subtype) named `name`, or nullptr.
    template <class T>
    static T* Load(const std::string& name) {
        for (DataAsset* a : All())
            if (a->Name() == name)
                if (T* t = dynamic_cast<T*>(a)) return t;
        return nullptr;
    }
    /// Every record of type T, in the order they were added.
    template <class T>
    static std::vector<T*> FindAll() {
        std::vector<T*> out;
        for (DataAsset* a : All())
            if (T* t = dynamic_cast<T*>(a)) out.push_back(t);
        return out;
    }
    /// Live records in the order added (runs the one-time shipped-content load first).
    static std::vector<DataAsset*> All();
    /// Destroys one record: every Ref to it tests empty from now on.
    static void Unload(DataAsset* asset);
    /// Destroys every record.
    static void UnloadAll();
    /// Whether an empty store loads the shipped content on first use (default true). Tests of
    /// hand-made records switch it off.
    static void SetAutoLoad(bool enabled);
};

}  // namespace GameBalance
