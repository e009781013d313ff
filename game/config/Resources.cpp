/*
 * Keeps the data records in one process-wide list that owns them and hands out raw pointers to
 * callers. Lookups go through All, which may first run the content loader on an empty store.
 * Unloading takes records off the list before ending their life.
 */
#include "game/config/Resources.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "game/config/ContentLoader.h"

namespace GameBalance {
namespace {
struct Store {
    std::vector<std::unique_ptr<DataAsset>> assets;
    bool autoLoad = true;
    bool autoLoadTried = false;
};
Store& TheStore() {
    static Store s;
    return s;
}
}  // namespace

DataAsset* Resources::Add(std::unique_ptr<DataAsset> asset) {
    DataAsset* raw = asset.get();
    if (raw) TheStore().assets.push_back(std::move(asset));
    return raw;
}

std::vector<DataAsset*> Resources::All() {
    Store& s = TheStore();
    if (s.assets.empty() && s.autoLoad && !s.autoLoadTried) {
        // Set before the load, so a lookup made while loading does not start another, and a failed
        // load is not retried.
        s.autoLoadTried = true;
        std::string error;
        if (!LoadContent(ContentDirectory(), {}, error)) Log::Error("{0}", error);
    }
    std::vector<DataAsset*> out;
    out.reserve(s.assets.size());
    for (auto& a : s.assets) out.push_back(a.get());
    return out;
}

void Resources::Unload(DataAsset* asset) {
    auto& v = TheStore().assets;
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& p) { return p.get() == asset; });
    if (it == v.end()) return;
    std::unique_ptr<DataAsset> doomed = std::move(*it);
    v.erase(it);
    doomed->MarkDestroyed();
}

void Resources::UnloadAll() {
    auto doomed = std::move(TheStore().assets);
    TheStore().assets.clear();
    // Every record is marked before the first is freed, as doomed releases them only on return.
    for (auto& a : doomed) a->MarkDestroyed();
}

void Resources::SetAutoLoad(bool enabled) { TheStore().autoLoad = enabled; }

}  // namespace GameBalance
