#pragma once
// The lobby as a window of the main menu: the main menu's online button opens it through the
// window stack, back goes through the lobby (which asks before leaving a room), and when the
// main menu scene starts while the player is still in a room (after an online race) the
// window opens again on the room.
#include "engine/core/Component.h"
#include "game/ui/menus/Window.h"

class LobbyScreen;

class LobbyWindow : public WindowWithShowHideAnimators {
public:
    Ref<LobbyScreen> Screen;
    void OnCreate() override;
};

/// Reopens the lobby window when the main menu scene starts in a room.
class CheckRoomInMainMenu : public Component {
public:
    Ref<Window> LobbyManager;
    void Start() override;
};

/// Sets the main menu's hook that builds the lobby window.
void InstallLobbyWindow();
