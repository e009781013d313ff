/*
 * Keeps a map from view id to game object in step with the room client, through callbacks
 * subscribed in the constructor. Instantiate and Destroy only ask the client; the objects are made
 * and removed in OnInstantiate and OnViewGone when the client reports back. With
 * KeepObjectsOnLostLink set, objects outlive a lost link: after the return OnInstantiate matches
 * them by view id, and OnJoinedRoom drops those whose view is gone.
 */
#include "game/online/NetworkObjects.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Templates.h"
#include "game/online/NetworkView.h"

NetworkObjects::NetworkObjects(net::RoomClient& client) : m_Client(client), m_ClientAlive(client.Liveness()) {
    m_InstantiateToken = m_Client.OnInstantiate.Add([this](const net::NetView& v) { OnInstantiate(v); });
    m_DestroyToken = m_Client.OnDestroy.Add([this](int id) { OnViewGone(id); });
    m_LeftToken = m_Client.OnLeftRoom.Add([this] { DestroyAll(); });
    m_DisconnectToken = m_Client.OnDisconnected.Add([this](net::DisconnectCause c) { OnDisconnected(c); });
    m_JoinedToken = m_Client.OnJoinedRoom.Add([this] { OnJoinedRoom(); });
}

NetworkObjects::~NetworkObjects() {
    // The client may go first, and its actions go with it; removing a token would then touch freed
    // memory.
    if (m_ClientAlive.expired()) return;
    m_Client.OnInstantiate.Remove(m_InstantiateToken);
    m_Client.OnDestroy.Remove(m_DestroyToken);
    m_Client.OnLeftRoom.Remove(m_LeftToken);
    m_Client.OnDisconnected.Remove(m_DisconnectToken);
    m_Client.OnJoinedRoom.Remove(m_JoinedToken);
}

GameObject* NetworkObjects::Instantiate(const std::string& templateName, const ::Vector3& position,
                                        const ::Quaternion& rotation, int group, const net::ValueArray& data) {
    if (!Templates::Has(templateName)) {
        Log::Error("Template '{0}' not found", templateName);
        return nullptr;
    }
    int id = m_Client.Instantiate(templateName, position, rotation, group, data);
    // The client reports our own view through OnInstantiate before it returns, so the copy is
    // already in the map. Id 0 means nothing was created.
    return id ? Find(id) : nullptr;
}

bool NetworkObjects::Destroy(GameObject* object) {
    if (!object) return false;
    auto* view = object->GetComponent<NetworkView>();
    if (!view || !view->HasView() || !view->IsMine()) return false;
    return m_Client.Destroy(view->ViewID());  // OnDestroy of the client removes our copy
}

GameObject* NetworkObjects::Find(int viewId) const {
    auto it = m_Objects.find(viewId);
    return it == m_Objects.end() ? nullptr : it->second.Get();
}

void NetworkObjects::OnInstantiate(const net::NetView& view) {
    // Back in the room after a lost link: the object we kept takes its view again.
    if (auto it = m_Objects.find(view.ViewId); it != m_Objects.end()) {
        // A kept object raises no OnObjectCreated: the handlers ran when it was made and would set
        // it up a second time.
        if (GameObject* kept = it->second.Get()) {
            if (auto* netView = kept->GetComponent<NetworkView>()) netView->Assign(m_Client, view);
            return;
        }
        // The entry's object was destroyed on this client in the meantime, so a fresh one is made
        // below.
        m_Objects.erase(it);
    }
    // A template another build knows but this one does not makes no object here.
    if (!Templates::Has(view.TemplateName)) {
        Log::Error("Networked object {0}: template '{1}' not found", view.ViewId, view.TemplateName);
        return;
    }
    GameObject* object = ::Instantiate(view.TemplateName, view.Position, view.Rotation);
    if (!object) return;
    auto* netView = object->GetComponent<NetworkView>();
    if (!netView) netView = object->AddComponent<NetworkView>();
    netView->Assign(m_Client, view);
    // Assigned and stored before the event, so that its handlers can already use the view id and
    // Find.
    m_Objects[view.ViewId] = Ref<GameObject>(object);
    OnObjectCreated.Invoke(*object, view);
}

void NetworkObjects::OnViewGone(int viewId) {
    auto it = m_Objects.find(viewId);
    if (it == m_Objects.end()) return;
    if (GameObject* object = it->second.Get()) ::Destroy(object);
    m_Objects.erase(it);
}

void NetworkObjects::DestroyAll() {
    for (auto& [id, ref] : m_Objects)
        if (GameObject* object = ref.Get()) ::Destroy(object);
    m_Objects.clear();
}

void NetworkObjects::OnDisconnected(net::DisconnectCause cause) {
    // A disconnect the game asked for clears the objects even while the flag is set.
    if (KeepObjectsOnLostLink && cause != net::DisconnectCause::DisconnectByClientLogic) return;
    DestroyAll();
}

void NetworkObjects::OnJoinedRoom() {
    // Objects kept over a lost link whose views did not survive it (their owner left for good,
    // or this is another room) go now; the rest are matched again in OnInstantiate.
    for (auto it = m_Objects.begin(); it != m_Objects.end();) {
        // With 3, 5 and 8 in the map and only view 5 known to the client, the objects of 3 and 8
        // are destroyed. The iterator comes from erase, as the erased one is no longer valid.
        if (!m_Client.FindView(it->first)) {
            if (GameObject* object = it->second.Get()) ::Destroy(object);
            it = m_Objects.erase(it);
        } else {
            ++it;
        }
    }
}
