/*
 * Leads from the start screen to the windows of the main menu, and checks nicknames. AttentionUI
 * waits until no load runs and a press or Begin arrives, then requests the next scene. MainMenuUI
 * binds its buttons to handlers that open a window or explain that there is none. The two play
 * handlers also set WorldLoading::IsMultiplayer, which the loading screen and the race menu read
 * later, so it has to be right before a race loads. NickNameRules keeps no state and works on
 * UTF-8 bytes.
 */
#include "game/ui/menus/MainMenu.h"

#include "engine/core/Application.h"
#include "engine/core/Format.h"
#include "engine/input/Input.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Text.h"
#include "game/profile/PlayerProfile.h"
#include "game/race/WorldLoading.h"
#include "game/ui/menus/LoadingScreenUI.h"
#include "game/ui/menus/SoundControllerInUI.h"

// ---- AttentionUI ----

void AttentionUI::Awake() {
    const bool mobile = Application::IsMobilePlatform();
    if (GameObject* pc = PCTextObject.Get()) pc->SetActive(!mobile);
    if (GameObject* m = MobileTextObject.Get()) m->SetActive(mobile);
}

void AttentionUI::Update() {
    // Not while the start screen is still fading in: the load would be refused and the
    // screen would never react again.
    if (LoadingScreenUI::IsLoading()) return;
    // m_Begun is kept, so a Begin made during the fade takes effect once loading ends.
    if (!m_Begun && Input::TouchCount() == 0 && !Input::AnyKey()) return;
    // Removing the component makes this a single request. The lines below still read its members,
    // which relies on Destroy deferring the deletion.
    Destroy(this);
    SoundControllerInUI::PlayAudioClip(ClickClip);
    LoadingScreenUI::LoadScene(NextSceneName, LoadSceneMode::Single);
}

void AttentionUI::Begin() { m_Begun = true; }

// ---- VersionText ----

void VersionText::Start() {
    if (Text* t = m_VersionText.Get()) t->SetText(Format("{0}: {1}", "Build", Application::Version()));
}

// ---- MainMenuUI ----

void MainMenuUI::OnCreate() {
    auto bind = [](Ref<Button>& b, std::function<void()> f) {
        if (Button* button = b.Get()) button->OnClick.Add(std::move(f));
    };
    bind(StartGameButton, [this] { StartGame(); });
    bind(StartMultiplayerButton, [this] { StartMultiplayer(); });
    bind(SettingsButton, [this] { Settings(); });
    bind(ResultsButton, [this] { Results(); });
    bind(QuitButton, [] { Application::Quit(0); });
    bind(NickNameButton, [this] {
        if (WindowsController* c = WindowsController::Instance()) c->OpenWindow(NickNameWindow.Get());
    });
    if (Button* q = QuitButton.Get()) q->GetGameObject()->SetActive(!Application::IsMobilePlatform());
}

void MainMenuUI::Open() {
    WindowWithShowHideAnimators::Open();
    // Keys and controller start on the first entry, not on the nickname's Edit.
    if (Button* play = StartGameButton.Get())
        if (EventSystem* es = EventSystem::Current()) {
            es->SetFirstSelected(play);
            Selectable* focus = es->CurrentSelected();
            // A selection that can still be used is kept; focus moves to the play button only when
            // there is none, or it is disabled or hidden.
            if (!focus || !focus->IsInteractable() || !focus->GetGameObject()->ActiveInHierarchy()) play->Select();
        }
}

void MainMenuUI::Update() {
    if (Text* t = NickNameText.Get()) {
        const std::string name = PlayerProfile::NickName();
        // Compared every frame, so a rename shows up without a notification and an unchanged name
        // does not set the text again.
        if (t->GetText() != name) t->SetText(name);
    }
}

namespace {

// `what` begins the sentence: "Online play" gives "Online play is not available in this build
// yet."
void OpenOrExplain(Window* window, const std::string& what) {
    WindowsController* c = WindowsController::Instance();
    if (window && c) c->OpenWindow(window);
    else MessageBox::Show(what + " is not available in this build yet.");
}

}  // namespace

void MainMenuUI::StartGame() {
    // Both play handlers write the flag, so an earlier choice of the other mode does not linger.
    WorldLoading::IsMultiplayer = false;
    OpenOrExplain(SelectTrackWindow.Get(), "Single player");
}

void MainMenuUI::StartMultiplayer() {
    WorldLoading::IsMultiplayer = true;
    OpenOrExplain(MultiplayerWindow.Get(), "Online play");
}

void MainMenuUI::Settings() { OpenOrExplain(SettingsWindow.Get(), "Settings"); }
void MainMenuUI::Results() { OpenOrExplain(ResultsWindow.Get(), "Career results"); }

// ---- NickNameRules ----

std::string NickNameRules::Trim(const std::string& name) {
    const size_t a = name.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    const size_t b = name.find_last_not_of(" \t");
    // Both ends are inclusive, hence the + 1: " Al " has a = 1 and b = 2, which gives two
    // characters.
    return name.substr(a, b - a + 1);
}

// Decodes the trimmed name one code point at a time, so the limit counts code points and not
// bytes: an accented letter stored in two bytes counts once.
std::string NickNameRules::Check(const std::string& raw) {
    const std::string name = Trim(raw);
    if (name.empty()) return "The nickname cannot be empty";
    int count = 0;
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        uint32_t cp = 0;
        int len = 0;
        // The lead byte gives the sequence length and the first bits: 0xC3 means two bytes and
        // leaves 3. A continuation byte, or 0xF8 and above, cannot start a character and is
        // refused.
        if (c < 0x80) cp = c, len = 1;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, len = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, len = 3;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, len = 4;
        else return "The nickname is not valid text";
        // Tested before the continuation bytes are read, so a sequence cut off at the end never
        // indexes past the name.
        if (i + len > name.size()) return "The nickname is not valid text";
        for (int k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(name[i + k]);
            if ((cc & 0xC0) != 0x80) return "The nickname is not valid text";
            // Each continuation byte adds six bits: 0xC3 0xA9 gives 3 * 64 + 41 = 233.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Tested on the decoded value because the range 0x80 to 0x9F takes two bytes in UTF-8:
        // 0xC2 0x85 decodes to 0x85 and is refused.
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
            return "The nickname cannot contain control characters";
        i += static_cast<size_t>(len);
        ++count;
    }
    // Exactly kMaxLength passes. Coming after the loop, it lets invalid text or a control
    // character be reported before the length.
    if (count > kMaxLength) return Format("The nickname can have at most {0} characters", kMaxLength);
    return "";
}

