#pragma once
// The lobby window on the interface toolkit: the room list panel (region with ping and grade,
// the listed rooms, create room, quick race) and the room screen (player rows with car,
// ready mark, ping and vote; car and track choice; the ready button; leave). It shows what
// LobbyManager, RoomList and InRoom (Lobby.h) say, and refreshes from them every frame.
//
// Object paths (for --ui-script and tests):
//   Lobby/RoomList/Region, Lobby/RoomList/Ping, Lobby/RoomList/Grade, Lobby/RoomList/Rooms,
//   Lobby/RoomList/Rooms/Content/Room 1.., Lobby/RoomList/Create, Lobby/RoomList/Random,
//   Lobby/RoomList/Back, Lobby/Room/Track, Lobby/Room/Players/Content/Player 1..,
//   Lobby/Room/Car, Lobby/Room/TrackChoice, Lobby/Room/Ready, Lobby/Room/Leave,
//   Lobby/Message (Text, OK, Yes, Cancel)
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "game/online/Lobby.h"

class Text;
class Image;
class Button;
class Dropdown;
class ScrollRect;

class LobbyScreen : public Component {
public:
    /// Builds the window in the current scene and opens it.
    static LobbyScreen* Create();
    /// The scene that holds only the lobby (until the main menu opens it from its online button).
    static constexpr const char* SceneName = "OnlineLobby";
    /// Registers that scene; online races return to it.
    static void RegisterScene();

    /// Back: leaves the lobby (nothing asked) or asks before leaving the room.
    void Back();
    /// Called when the lobby should close (no room): the caller's choice; default none.
    std::function<void()> OnClose;
    /// Back presses of the scene's event system go to Back() (off when a window stack routes
    /// them). Set before the object is first active.
    bool HandleBack = true;

    LobbyManager& Manager() { return *m_Lobby; }

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnDestroy() override;

private:
    void Build();
    InRoom& CurrentRoomScreen();
    void Refresh();
    void RefreshRoomList();
    void RefreshRoom(InRoom& room);
    void ShowMessage(const std::string& text, std::function<void()> yes);
    void CloseMessage();

    RoomList m_RoomList;
    InRoom m_InRoom, m_InRandomRoom;
    std::unique_ptr<LobbyManager> m_Lobby;

    Ref<GameObject> m_ListPanel, m_RoomPanel, m_Message;
    Ref<Dropdown> m_Region, m_Car, m_TrackChoice;
    Ref<Text> m_Ping, m_GradeText, m_Status, m_Track, m_MessageText, m_ReadyCaption, m_Empty, m_TrackLabel;
    Ref<Image> m_Grade;
    Ref<Button> m_Create, m_Random, m_Ready, m_Yes, m_Ok, m_Cancel;
    Ref<ScrollRect> m_Rooms, m_Players;
    std::string m_RoomsShown, m_PlayersShown;
    std::function<void()> m_OnYes;
    std::vector<std::string> m_RegionCaptions;
    bool m_CarsFilled = false, m_TracksFilled = false;
    uint64_t m_BackToken = 0;
    bool m_Started = false;
};
