#pragma once
// Networked creation by template name: the room service creates the same object on every
// client of the room. Bound to one RoomClient, this makes the game object for each view the
// service reports (the creator's own at once, the others' when their message arrives, the
// existing ones on joining) from the template of that name, fills in its NetworkView, and
// destroys it when the view goes (its owner destroyed it or left the room, or this client
// left the room).
#include <map>
#include <memory>
#include <string>

#include "engine/core/Action.h"
#include "engine/core/Object.h"
#include "engine/net/RoomClient.h"

class GameObject;

class NetworkObjects {
public:
    explicit NetworkObjects(net::RoomClient& client);
    ~NetworkObjects();
    NetworkObjects(const NetworkObjects&) = delete;
    NetworkObjects& operator=(const NetworkObjects&) = delete;

    /// Creates the object on every client; returns this client's copy (nullptr when not in a
    /// room or the template is unknown here).
    GameObject* Instantiate(const std::string& templateName, const ::Vector3& position, const ::Quaternion& rotation,
                            int group = 0, const net::ValueArray& data = {});
    /// Destroys an object this client owns, on every client. False for others' objects.
    bool Destroy(GameObject* object);
    /// This client's copy of the view's object, or nullptr.
    GameObject* Find(int viewId) const;

    /// Raised for every object made here for a view, after its NetworkView is filled in (the
    /// online race adds its car components from here).
    Action<GameObject&, const net::NetView&> OnObjectCreated;
    /// While set, a lost link (any disconnect the game did not ask for) keeps the objects: a
    /// client that comes back into the same room finds them again by view id, re-attached to
    /// their views; objects whose views are gone by then are destroyed. The online race sets
    /// it for the length of a race.
    bool KeepObjectsOnLostLink = false;

private:
    void OnInstantiate(const net::NetView& view);
    void OnViewGone(int viewId);
    void DestroyAll();
    void OnDisconnected(net::DisconnectCause cause);
    void OnJoinedRoom();

    net::RoomClient& m_Client;
    std::weak_ptr<const void> m_ClientAlive;
    std::map<int, Ref<GameObject>> m_Objects;  // by view id
    Action<const net::NetView&>::Token m_InstantiateToken = 0;
    Action<int>::Token m_DestroyToken = 0;
    Action<>::Token m_LeftToken = 0;
    Action<net::DisconnectCause>::Token m_DisconnectToken = 0;
    Action<>::Token m_JoinedToken = 0;
};
