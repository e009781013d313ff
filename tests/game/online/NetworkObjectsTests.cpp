// Networked creation by template name: two clients in one world, each with its own copy of
// every networked object, linked by view id, state stream and remote calls.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Templates.h"
#include "engine/core/World.h"
#include "game/online/NetworkObjects.h"
#include "game/online/NetworkView.h"
#include "server/ServerThread.h"

namespace {

/// Streams one number: the owner's Speed is the others' Speed a moment later.
class SpeedSync : public Component, public INetworkObservable {
public:
    float Speed = 0.0f;
    int Received = 0;
    void OnSerializeNetworkView(net::StateStream& s, const net::MessageInfo&) override {
        if (s.IsWriting()) {
            s.SendNext(Speed);
        } else {
            Speed = s.ReceiveNext().AsFloat();
            ++Received;
        }
    }
};

// The world is declared first, so it ends after the clients: its networked objects must
// cope with a client that is already gone.
struct Fixture {
    server::ServerThread server;
    World world;
    net::RoomClient a, b;
    NetworkObjects objectsA{a}, objectsB{b};

    bool Frames(const std::function<bool()>& done, double seconds = 10.0) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            a.Service();
            b.Service();
            world.Frame(1.0f / 60.0f);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    bool InOneRoom() {
        if (!server.Start({})) return false;
        net::RegionInfo r{"local", "Local", "127.0.0.1", server.Port(), true};
        a.ConnectToRegion({r}, "local");
        b.ConnectToRegion({r}, "local");
        if (!Frames([&] { return a.IsConnectedAndReady() && b.IsConnectedAndReady(); })) return false;
        a.CreateRoom("room", {});
        if (!Frames([&] { return a.InRoom(); })) return false;
        b.JoinRoom("room");
        return Frames([&] { return b.InRoom(); });
    }
};

}  // namespace

TEST(NetworkObjects, EveryClientGetsItsCopyWithTheViewStreamAndCalls) {
    Templates::Register("NetCar", [](GameObject& root) {
        auto* sync = root.AddComponent<SpeedSync>();
        auto* view = root.AddComponent<NetworkView>();
        view->Observed.push_back(Ref<Component>(sync));
    });
    Fixture f;
    ASSERT_TRUE(f.InOneRoom());

    const net::ValueArray data{true, 1, "Bot 3", "Sprinter"};
    GameObject* mine = f.objectsA.Instantiate("NetCar", ::Vector3{2, 0, 4}, ::Quaternion::Identity(), 0, data);
    ASSERT_NE(mine, nullptr);
    auto* myView = mine->GetComponent<NetworkView>();
    EXPECT_TRUE(myView->IsMine());
    EXPECT_EQ(myView->Owner()->ActorNumber, 1);
    ASSERT_TRUE(f.Frames([&] { return f.objectsB.Find(myView->ViewID()) != nullptr; }));
    GameObject* copy = f.objectsB.Find(myView->ViewID());
    auto* copyView = copy->GetComponent<NetworkView>();
    EXPECT_FALSE(copyView->IsMine());
    EXPECT_EQ(copyView->InstantiationData(), data);
    EXPECT_EQ(copy->GetTransform().Position(), (::Vector3{2, 0, 4}));

    mine->GetComponent<SpeedSync>()->Speed = 33.5f;
    auto* copySync = copy->GetComponent<SpeedSync>();
    ASSERT_TRUE(f.Frames([&] { return copySync->Speed == 33.5f; }));
    EXPECT_EQ(mine->GetComponent<SpeedSync>()->Received, 0);  // the owner only writes

    float finished = 0.0f;
    copyView->RegisterRpc("RPCOnFinishRace", [&](const net::ValueArray& args, const net::MessageInfo&) {
        finished = args.at(0).AsFloat();
    });
    EXPECT_FALSE(copyView->Rpc("RPCOnFinishRace", {1.0f}));  // not the owner
    EXPECT_TRUE(myView->Rpc("RPCOnFinishRace", {95.25f}));
    ASSERT_TRUE(f.Frames([&] { return finished == 95.25f; }));

    // Destroyed by its owner: gone on both clients.
    Ref<GameObject> copyRef(copy);
    const int id = myView->ViewID();
    EXPECT_FALSE(f.objectsB.Destroy(copy));
    EXPECT_TRUE(f.objectsA.Destroy(mine));
    ASSERT_TRUE(f.Frames([&] { return !copyRef; }));
    EXPECT_EQ(f.objectsA.Find(id), nullptr);
    EXPECT_EQ(f.a.FindView(id), nullptr);

    // Leaving the room takes every networked object of this client with it.
    GameObject* second = f.objectsA.Instantiate("NetCar", {}, ::Quaternion::Identity());
    ASSERT_TRUE(f.Frames([&] { return f.objectsB.Find(second->GetComponent<NetworkView>()->ViewID()) != nullptr; }));
    Ref<GameObject> secondCopy(f.objectsB.Find(second->GetComponent<NetworkView>()->ViewID()));
    f.b.LeaveRoom();
    ASSERT_TRUE(f.Frames([&] { return !secondCopy; }));

    LogCapture log;
    EXPECT_EQ(f.objectsA.Instantiate("NoSuchCar", {}, ::Quaternion::Identity()), nullptr);
    EXPECT_TRUE(log.Has(LogLevel::Error, "Template 'NoSuchCar' not found"));
    f.server.Stop();
}
