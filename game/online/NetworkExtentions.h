#pragma once
// Setting several custom properties of a player in one request. The change shows only when
// the service reports it back (OnPlayerPropertiesUpdate, the setter included); the server
// accepts a player's properties from that player's own client only.
#include <string>
#include <vector>

#include "engine/net/RoomClient.h"

class NetworkExtentions {
public:
    /// One entry. False when the client is in no room.
    static bool SetCustomProperties(net::RoomClient& client, const net::NetPlayer& player, const std::string& key,
                                    const net::Value& value);
    /// `args` is key, value, key, value, ... (keys are text, each at most once). An odd count,
    /// a key that is not text or a repeated key is refused with an error and nothing is sent.
    static bool SetCustomProperties(net::RoomClient& client, const net::NetPlayer& player,
                                    const std::vector<net::Value>& args);
};
