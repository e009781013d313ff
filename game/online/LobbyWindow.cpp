/*
 * Builds the lobby as a window of the main menu's window stack and ties the two together.
 * InstallLobbyWindow only stores a builder; the objects come into being when that hook is called,
 * and from then on back presses go from the window to LobbyScreen, while closing goes from the
 * screen to WindowsController.
 */
#include "game/online/LobbyWindow.h"

#include "engine/ui/RectTransform.h"
#include "engine/ui/UiFactory.h"
#include "game/online/Lobby.h"
#include "game/online/LobbyScreen.h"
#include "game/ui/menus/MainMenu.h"

void LobbyWindow::OnCreate() {
    CustomBackAction = [this] {
        if (LobbyScreen* s = Screen.Get()) s->Back();
    };
}

void CheckRoomInMainMenu::Start() {
    // The leading :: is needed because the member LobbyManager hides the class of that name here.
    if (!::LobbyManager::CheckCurrentConnection()) return;
    if (WindowsController* c = WindowsController::Instance())
        if (Window* w = LobbyManager.Get()) c->OpenWindow(w);
}

void InstallLobbyWindow() {
    MenuHooks::CreateMultiplayerWindow = [](Transform& parent) -> Window* {
        RectTransform* root = UiFactory::CreateElement(&parent, "Lobby", {0.5f, 0.5f}, {0, 0}, {1280, 720});
        root->Stretch(0);
        GameObject* go = root->GetGameObject();
        // Inactive before the screen is added, because HandleBack must be set before the object is
        // first active.
        go->SetActive(false);
        auto* screen = go->AddComponent<LobbyScreen>();
        screen->HandleBack = false;
        screen->OnClose = [] {
            if (WindowsController* c = WindowsController::Instance()) c->OnBack(true);
        };
        auto* window = go->AddComponent<LobbyWindow>();
        window->Screen = screen;
        window->OnCreate();
        GameObject* check = GameObject::Create("CheckRoomInMainMenu", &parent);
        check->AddComponent<CheckRoomInMainMenu>()->LobbyManager = window;
        return window;
    };
}
