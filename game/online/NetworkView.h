#pragma once
// The network view of a networked object: its identity on the room service (view id, owner,
// creation data), its state stream and its remote calls. A car template carries one, with the
// components whose state it streams listed in Observed; NetworkObjects fills it in when the
// service creates the object. A view left unassigned (ViewID 0, e.g. a car placed in a scene
// for offline play) does nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/net/RoomClient.h"

/// A component whose state travels in its view's state stream.
class INetworkObservable {
public:
    virtual ~INetworkObservable() = default;
    /// Writing on the owner (SendRate times a second), reading on the others for each state.
    virtual void OnSerializeNetworkView(net::StateStream& stream, const net::MessageInfo& info) = 0;
};

class NetworkView : public Component {
public:
    /// Components of this object streamed in order; each must implement INetworkObservable.
    std::vector<Ref<Component>> Observed;

    int ViewID() const { return m_View.ViewId; }
    int OwnerActorNr() const { return m_View.OwnerActor; }
    bool IsMine() const { return m_View.IsMine; }
    /// Assigned by the service, and its client still exists.
    bool HasView() const { return m_View.ViewId != 0 && m_Client && !m_ClientAlive.expired(); }
    const net::ValueArray& InstantiationData() const { return m_View.InstantiationData; }
    /// The owner as a player of the current room, or nullptr (left, or no room).
    const net::NetPlayer* Owner() const;

    /// Remote call by name to every other client (owner only; the server checks it too).
    bool Rpc(const std::string& method, const net::ValueArray& args) const;
    /// Handler of a remote call arriving on this view; replaces an earlier one of that name.
    void RegisterRpc(const std::string& method, net::RoomClient::RpcHandler handler);

    /// Used by NetworkObjects: gives the view its identity and starts its state stream (again,
    /// with the remote call handlers, when the client comes back into the room).
    void Assign(net::RoomClient& client, const net::NetView& view);
    void OnDestroy() override;

private:
    void Serialize(net::StateStream& stream, const net::MessageInfo& info);
    net::RoomClient* m_Client = nullptr;
    std::weak_ptr<const void> m_ClientAlive;
    net::NetView m_View;
    std::vector<std::pair<std::string, net::RoomClient::RpcHandler>> m_Rpcs;
};
