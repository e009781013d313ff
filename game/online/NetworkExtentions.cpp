/*
 * Wraps one or several key and value pairs in a table and sets them as properties of the given
 * player, addressed by actor number.
 */
#include "game/online/NetworkExtentions.h"

#include "engine/core/Log.h"

bool NetworkExtentions::SetCustomProperties(net::RoomClient& client, const net::NetPlayer& player,
                                            const std::string& key, const net::Value& value) {
    net::Table t;
    t.Add(key, value);
    return client.SetPlayerProperties(player.ActorNumber, t);
}

bool NetworkExtentions::SetCustomProperties(net::RoomClient& client, const net::NetPlayer& player,
                                            const std::vector<net::Value>& args) {
    if (args.size() % 2 != 0) {
        Log::Error("SetCustomProperties needs key, value pairs; got {0} values", static_cast<int>(args.size()));
        return false;
    }
    net::Table t;
    // Keys sit at even indexes, each value right after its key. The table is sent only after the
    // whole list has passed, so a bad pair leaves the player's properties untouched.
    for (size_t i = 0; i < args.size(); i += 2) {
        if (!args[i].Is(net::ValueType::String)) {
            Log::Error("SetCustomProperties: key {0} is not text", static_cast<int>(i / 2));
            return false;
        }
        if (!t.Add(args[i].AsString(), args[i + 1])) return false;
    }
    return client.SetPlayerProperties(player.ActorNumber, t);
}
