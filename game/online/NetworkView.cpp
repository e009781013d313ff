/*
 * Ties a game object to one view of the room client. Assign stores the identity and gives the
 * client callbacks for the state stream and the remote calls; Serialize passes the stream on to
 * the observed components, and OnDestroy takes the callbacks back. Handlers are also kept in
 * m_Rpcs, so that a later Assign can register them again.
 */
#include "game/online/NetworkView.h"

#include "engine/core/GameObject.h"

const net::NetPlayer* NetworkView::Owner() const {
    if (!HasView() || !m_Client->CurrentRoom()) return nullptr;
    const net::NetPlayer* p = m_Client->CurrentRoom()->GetPlayer(m_View.OwnerActor);
    return p && !p->IsInactive ? p : nullptr;
}

bool NetworkView::Rpc(const std::string& method, const net::ValueArray& args) const {
    if (!HasView() || !m_View.IsMine) return false;
    return m_Client->Rpc(m_View.ViewId, method, args);
}

void NetworkView::RegisterRpc(const std::string& method, net::RoomClient::RpcHandler handler) {
    // Call this after Assign: without a view the handler is neither registered nor remembered.
    if (!HasView()) return;
    // Passed without a move, because the handler is still needed for m_Rpcs below.
    m_Client->SetRpcHandler(m_View.ViewId, method, handler);
    for (auto& [name, h] : m_Rpcs)
        if (name == method) {
            h = std::move(handler);
            return;
        }
    m_Rpcs.emplace_back(method, std::move(handler));
}

void NetworkView::Assign(net::RoomClient& client, const net::NetView& view) {
    m_Client = &client;
    m_ClientAlive = client.Liveness();
    m_View = view;
    m_Client->SetObserver(view.ViewId, [this](net::StateStream& s, const net::MessageInfo& info) { Serialize(s, info); });
    for (auto& [name, h] : m_Rpcs) m_Client->SetRpcHandler(view.ViewId, name, h);
}

void NetworkView::Serialize(net::StateStream& stream, const net::MessageInfo& info) {
    // The components share one stream, so the writer and the readers need the same list in the
    // same order.
    for (auto& ref : Observed) {
        auto* observable = dynamic_cast<INetworkObservable*>(ref.Get());
        if (observable && ref->IsActiveAndEnabled()) observable->OnSerializeNetworkView(stream, info);
    }
}

void NetworkView::OnDestroy() {
    if (!HasView()) return;
    // The object goes on this client only; its view stays with the room until its owner
    // destroys it through NetworkObjects.
    if (m_Client->FindView(m_View.ViewId)) {
        // The observer captures this component and must not outlive it.
        m_Client->SetObserver(m_View.ViewId, nullptr);
        for (auto& [name, h] : m_Rpcs) m_Client->SetRpcHandler(m_View.ViewId, name, nullptr);
    }
    // From here HasView is false, so later calls do nothing.
    m_Client = nullptr;
}
