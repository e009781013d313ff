/*
 * Builds the lobby window's widgets once and then keeps them in step with the lobby logic by
 * polling. Clicks go into RoomList, InRoom or LobbyManager; Update ticks the object behind the
 * current panel, and Refresh copies its state into the widgets. A single room panel serves both
 * hand-made and random rooms, with CurrentRoomScreen choosing the logic object behind it. Room and
 * player rows are rebuilt only when a text made from their data differs from the last one drawn.
 * Awake has to come first, because it creates the manager and the widgets that the other methods
 * use.
 */
#include "game/online/LobbyScreen.h"

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFactory.h"
#include "engine/ui/UiTheme.h"
#include "game/config/B.h"
#include "game/config/MultiplayerSettings.h"
#include "game/online/OnlineRace.h"
#include "game/online/OnlineService.h"
#include "game/profile/C.h"
#include "game/race/SceneLoader.h"
#include "game/race/WorldLoading.h"

namespace {

const char* GradeName(GameBalance::PingGrade g) {
    switch (g) {
        case GameBalance::PingGrade::VeryGood: return "very good";
        case GameBalance::PingGrade::Good: return "good";
        case GameBalance::PingGrade::Medium: return "medium";
        default: return "bad";
    }
}

// Same grades as GradeName, so the dot and the word agree; Bad and values without a case share the
// warning colour.
Color GradeColor(GameBalance::PingGrade g) {
    const UiTheme& t = UiTheme::Current();
    switch (g) {
        case GameBalance::PingGrade::VeryGood: return t.Good;
        case GameBalance::PingGrade::Good: return Color{0.65f, 0.85f, 0.35f, 1.0f};
        case GameBalance::PingGrade::Medium: return t.Accent;
        default: return t.Warning;
    }
}

// The settings' own track list, or a shared empty one when there are no settings, so callers can
// loop and index without a null check. Track dropdown entries are positions in this list.
std::vector<Ref<GameBalance::TrackPreset>>& OnlineTracks() {
    static std::vector<Ref<GameBalance::TrackPreset>> none;
    auto* s = B::MultiplayerSettings();
    return s ? s->AvailableTracksForMultiplayer() : none;
}

// Goes from the last child to the first, so the indices still to be visited stay right even if a
// destroyed child leaves the parent at once.
void ClearChildren(Transform& t) {
    for (int i = t.ChildCount() - 1; i >= 0; --i) Destroy(t.GetChild(i)->GetGameObject());
}

Transform& Content(ScrollRect* list) { return list->Content->GetTransform(); }

}  // namespace

void LobbyScreen::RegisterScene() {
    SceneManager::RegisterBuilder(SceneName, [](Scene&) -> SceneBuild {
        // Back from an online race: the room again; the master opens it to the lobby.
        LobbyManager::CheckCurrentConnection();
        LobbyScreen::Create();
        co_return;
    });
}

LobbyScreen* LobbyScreen::Create() {
    Canvas* canvas = UiFactory::CreateCanvas("Lobby", 10);
    return canvas->GetGameObject()->AddComponent<LobbyScreen>();
}

void LobbyScreen::Awake() {
    // The manager keeps references to these three members, so it must not be used after they are
    // gone.
    m_Lobby = std::make_unique<LobbyManager>(m_RoomList, m_InRoom, m_InRandomRoom);
    // Set before Start enables the manager, so that a failure while connecting reaches the message
    // box and not just the log.
    m_Lobby->ShowMessage = [this](const std::string& text) { ShowMessage(text, nullptr); };
    Build();
    // HandleBack is read only here, so changing it later neither adds nor removes the
    // subscription.
    if (EventSystem* es = EventSystem::Current(); es && HandleBack) m_BackToken = es->BackRequested.Add([this] { Back(); });
}

void LobbyScreen::Start() {
    // OnEnable does nothing until this is set, so the first Enable comes from Start and later
    // reopenings go through OnEnable.
    m_Started = true;
    m_Lobby->Enable();
}

void LobbyScreen::OnEnable() {
    // The window opened: connect (or join the lobby), callbacks on.
    if (m_Started) m_Lobby->Enable();
}

void LobbyScreen::OnDisable() {
    // The manager exists only after Awake, hence the check.
    if (m_Lobby) m_Lobby->Disable();
}

void LobbyScreen::OnDestroy() {
    // Disable is reached both from here and from OnDisable, so it has to bear being called twice.
    if (m_Lobby) m_Lobby->Disable();
    // The back handler captures this object and must be unsubscribed before the object goes away.
    // The event system may already be gone, and the token is unset if Awake never subscribed.
    if (EventSystem* es = EventSystem::Current(); es && m_BackToken) es->BackRequested.Remove(m_BackToken);
}

void LobbyScreen::Build() {
    const UiTheme& theme = UiTheme::Current();
    Transform* root = &GetTransform();
    Image* bg = UiFactory::CreateImage(root, "Background", theme.Background);
    bg->GetComponent<RectTransform>()->Stretch(0);
    UiFactory::CreateText(root, "Title", "Online", theme.FontTitle, {0.5f, 1}, {0, -20}, {600, 70});

    // ---- room list ----
    Image* list = UiFactory::CreatePanel(root, "RoomList", {0.5f, 0.5f}, {0, -30}, {1160, 580});
    m_ListPanel = list->GetGameObject();
    Transform* l = &list->GetTransform();
    UiFactory::CreateText(l, "RegionLabel", "Region", theme.FontSmall, {0, 1}, {24, -16}, {200, 30})->Alignment =
        TextAnchor::MiddleLeft;
    // The single entry is a placeholder until RefreshRoomList puts in the real region captions.
    m_Region = UiFactory::CreateDropdown(l, "Region", {"(Auto) "}, {0, 1}, {24, -50}, {420, 56});
    m_Region->OnValueChanged += [this](int index) {
        // Picking the entry that is already selected must not reach PickRegion, since that would
        // drop the connection and reconnect for nothing.
        if (index != m_RoomList.SelectedRegion()) m_RoomList.PickRegion(index);
    };
    m_Grade = UiFactory::CreateImage(l, "Grade", theme.Warning, {0, 1}, {470, -62}, {32, 32});
    m_Grade->ImageShape = Image::Shape::Circle;
    m_Ping = UiFactory::CreateText(l, "Ping", "Ping: -", theme.FontNormal, {0, 1}, {516, -54}, {220, 48});
    m_Ping->Alignment = TextAnchor::MiddleLeft;
    m_GradeText = UiFactory::CreateText(l, "GradeText", "", theme.FontSmall, {0, 1}, {740, -54}, {200, 48});
    m_GradeText->Alignment = TextAnchor::MiddleLeft;
    m_GradeText->SetColor(theme.TextDim);
    m_Status = UiFactory::CreateText(l, "Status", "Connecting...", theme.FontSmall, {1, 1}, {-24, -54}, {260, 48});
    m_Status->Alignment = TextAnchor::MiddleRight;
    m_Status->SetColor(theme.TextDim);
    m_Rooms = UiFactory::CreateScrollList(l, "Rooms", {0.5f, 0.5f}, {0, 0}, {1110, 320});
    m_Empty = UiFactory::CreateText(l, "Empty", "No rooms yet: create one or start a quick race", theme.FontNormal,
                                    {0.5f, 0.5f}, {0, 0}, {900, 60});
    m_Empty->SetColor(theme.TextDim);
    m_Create = UiFactory::CreateButton(l, "Create", "Create room", {0, 0}, {24, 24}, {330, 60});
    m_Create->OnClick += [this] { m_RoomList.CreateRoom(); };
    m_Random = UiFactory::CreateButton(l, "Random", "Quick race", {0.5f, 0}, {0, 24}, {330, 60});
    m_Random->OnClick += [this] { m_RoomList.ConnectToRandomRoom(); };
    Button* back = UiFactory::CreateButton(l, "Back", "Back", {1, 0}, {-24, 24}, {330, 60});
    back->OnClick += [this] { Back(); };

    // ---- room ----
    Image* room = UiFactory::CreatePanel(root, "Room", {0.5f, 0.5f}, {0, -30}, {1160, 580});
    m_RoomPanel = room->GetGameObject();
    Transform* r = &room->GetTransform();
    m_Track = UiFactory::CreateText(r, "Track", "", theme.FontLarge, {0.5f, 1}, {0, -16}, {1000, 50});
    m_Players = UiFactory::CreateScrollList(r, "Players", {0.5f, 1}, {0, -80}, {1110, 330});
    UiFactory::CreateText(r, "CarLabel", "Car", theme.FontSmall, {0, 0}, {24, 160}, {360, 30})->Alignment = TextAnchor::MiddleLeft;
    m_TrackLabel = UiFactory::CreateText(r, "TrackLabel", "Track", theme.FontSmall, {0.5f, 0}, {0, 160}, {360, 30});
    m_TrackLabel->Alignment = TextAnchor::MiddleLeft;
    m_Car = UiFactory::CreateDropdown(r, "Car", {"-"}, {0, 0}, {24, 100}, {360, 56});
    // The index counts in AvailableCars, in the order RefreshRoom filled the dropdown. The range
    // check also drops the "-" placeholder: with no cars, index 0 is not below size 0.
    m_Car->OnValueChanged += [this](int index) {
        auto& cars = WorldLoading::AvailableCars();
        if (index >= 0 && index < static_cast<int>(cars.size())) CurrentRoomScreen().OnSelectCar(cars[static_cast<size_t>(index)].Get());
    };
    m_TrackChoice = UiFactory::CreateDropdown(r, "TrackChoice", {"-"}, {0.5f, 0}, {0, 100}, {360, 56});
    // The room screen is looked up at the time of the choice, because this dropdown serves both
    // kinds of room: in a random room the choice is the player's vote.
    m_TrackChoice->OnValueChanged += [this](int index) {
        auto& tracks = OnlineTracks();
        if (index >= 0 && index < static_cast<int>(tracks.size()))
            CurrentRoomScreen().OnSelectTrack(tracks[static_cast<size_t>(index)].Get());
    };
    m_Ready = UiFactory::CreateButton(r, "Ready", "Ready", {1, 0}, {-24, 100}, {360, 56});
    m_Ready->OnClick += [this] { CurrentRoomScreen().OnReadyClick(); };
    m_ReadyCaption = UiFactory::ButtonCaption(m_Ready.Get());
    Button* leave = UiFactory::CreateButton(r, "Leave", "Leave room", {1, 0}, {-24, 24}, {360, 56});
    leave->OnClick += [this] { Back(); };
    // Refresh looks only at the list panel to notice a change of panel, so this one has to start
    // hidden while the list starts shown.
    m_RoomPanel->SetActive(false);

    // ---- message box ----
    Image* box = UiFactory::CreatePanel(root, "Message", {0.5f, 0.5f}, {0, 0}, {640, 280});
    box->GetGameObject()->AddComponent<UiModal>();
    m_Message = box->GetGameObject();
    Transform* b = &box->GetTransform();
    m_MessageText = UiFactory::CreateText(b, "Text", "", theme.FontNormal, {0.5f, 1}, {0, -30}, {580, 130});
    m_MessageText->WrapLines = true;
    m_Ok = UiFactory::CreateButton(b, "OK", "OK", {0.5f, 0}, {0, 24}, {240, 56});
    m_Ok->OnClick += [this] { CloseMessage(); };
    m_Yes = UiFactory::CreateButton(b, "Yes", "Yes", {0.5f, 0}, {-130, 24}, {240, 56});
    m_Yes->OnClick += [this] {
        // CloseMessage clears m_OnYes, so the callback is copied out first. It runs after the box
        // has closed, so a message it opens itself stays on screen.
        auto yes = m_OnYes;
        CloseMessage();
        if (yes) yes();
    };
    m_Cancel = UiFactory::CreateButton(b, "Cancel", "Cancel", {0.5f, 0}, {130, 24}, {240, 56});
    m_Cancel->OnClick += [this] { CloseMessage(); };
    m_Message->SetActive(false);
}

// Anything but the random room panel gives the hand-made room's logic, the room list included.
InRoom& LobbyScreen::CurrentRoomScreen() {
    return m_Lobby->Current() == LobbyManager::Panel::RandomRoom ? m_InRandomRoom : m_InRoom;
}

// A callback in `yes` makes this a question with Yes and Cancel; without one there is only OK. The
// box holds one message at a time: a failure report arriving over an open question replaces its
// text and its callback, so that question is dropped unanswered.
void LobbyScreen::ShowMessage(const std::string& text, std::function<void()> yes) {
    m_MessageText->SetText(text);
    m_OnYes = std::move(yes);
    const bool question = static_cast<bool>(m_OnYes);
    m_Ok->GetGameObject()->SetActive(!question);
    m_Yes->GetGameObject()->SetActive(question);
    m_Cancel->GetGameObject()->SetActive(question);
    m_Message->SetActive(true);
    // A question starts with Cancel selected, so confirming straight away does not count as a yes.
    if (EventSystem* es = EventSystem::Current()) es->SetSelected(question ? m_Cancel.Get() : m_Ok.Get());
}

void LobbyScreen::CloseMessage() {
    m_OnYes = nullptr;
    m_Message->SetActive(false);
}

// Shared by the back event, the list's Back button and the room's Leave button. LobbyManager
// decides: either the window may close and OnClose is told, or the leave question is shown and its
// Yes does the leaving.
void LobbyScreen::Back() {
    if (m_Message && m_Message->ActiveSelf()) return;  // the question is showing: nothing more
    const bool close = m_Lobby->Back([this](const std::string& question, std::function<void()> yes) {
        ShowMessage(question, std::move(yes));
    });
    if (close && OnClose) OnClose();
}

void LobbyScreen::Update() {
    // Unscaled time keeps the ping timers running when the game's time scale is changed or zero.
    const float dt = Time::UnscaledDeltaTime();
    // Only the logic of the current panel is ticked. Refresh then reads the panel again, so a
    // switch made during the tick shows in the same frame.
    if (m_Lobby->Current() == LobbyManager::Panel::RoomList) m_RoomList.Tick(dt);
    else CurrentRoomScreen().Tick(dt);
    Refresh();
}

void LobbyScreen::Refresh() {
    const bool inList = m_Lobby->Current() == LobbyManager::Panel::RoomList;
    if (m_ListPanel->ActiveSelf() != inList) {
        m_ListPanel->SetActive(inList);
        m_RoomPanel->SetActive(!inList);
        // A value no built text can equal, since those are either empty or end in a newline.
        // Resetting to an empty string would not do: a list that is now empty would look unchanged
        // and keep the rows of the last visit.
        m_RoomsShown = m_PlayersShown = "\x01";
        m_CarsFilled = m_TracksFilled = false;
        // The control selected before may sit on the panel just hidden, so selection moves to the
        // main button of the new one.
        if (EventSystem* es = EventSystem::Current()) es->SetSelected(inList ? m_Create.Get() : m_Ready.Get());
    }
    if (inList) RefreshRoomList();
    else RefreshRoom(CurrentRoomScreen());
}

void LobbyScreen::RefreshRoomList() {
    const UiTheme& theme = UiTheme::Current();
    net::RoomClient& c = OnlineService::Client();
    // Regions: rebuilt when the list changes (the automatic entry gains the chosen region).
    // Each entry with its ping and grade once measured.
    std::vector<std::string> captions;
    // For example, caption "eu" with 48 ms and grade Good reads "eu   48 ms, good"; with -1 it
    // stays "eu".
    for (auto& reg : m_RoomList.Regions())
        captions.push_back(reg.PingMs < 0 ? reg.Caption
                                          : Format("{0}   {1} ms, {2}", reg.Caption, reg.PingMs, GradeName(reg.Grade)));
    if (captions != m_RegionCaptions) {
        m_RegionCaptions = captions;
        m_Region->ClearOptions();
        m_Region->AddOptions(captions);
    }
    // Follows the logic's selection, also after the options were rebuilt. Setting it without
    // notification keeps this from counting as a user's pick.
    if (m_Region->Value() != m_RoomList.SelectedRegion()) m_Region->SetValueWithoutNotify(m_RoomList.SelectedRegion());
    const bool ready = m_RoomList.Ready();
    m_Create->SetInteractable(ready);
    m_Random->SetInteractable(ready);
    m_Status->SetText(ready ? "In the lobby" : c.IsConnected() ? "Connecting..." : "Not connected");
    // While the lobby is not ready, the ping, its word and its colour keep their last values.
    if (ready) {
        m_Ping->SetText(Format("Ping: {0} ms", m_RoomList.PingMs()));
        m_GradeText->SetText(GradeName(m_RoomList.Grade()));
        m_Grade->SetColor(GradeColor(m_RoomList.Grade()));
    }
    // Rows: one button per shown room.
    std::string shown;
    // The room name is not displayed but belongs in the comparison: if a room is replaced by
    // another with the same host, track and player count, the button still has to be rebuilt to
    // join the new one.
    for (auto& row : m_RoomList.Rows())
        if (row.Visible) shown += row.Room.Name + row.HostNickName + row.TrackName + row.PlayersText + "\n";
    // Done before the early return below, so the hint is right on every refresh.
    m_Empty->GetGameObject()->SetActive(shown.empty());
    if (shown == m_RoomsShown) return;
    m_RoomsShown = shown;
    Transform& content = Content(m_Rooms.Get());
    ClearChildren(content);
    int n = 0;
    for (auto& row : m_RoomList.Rows()) {
        if (!row.Visible) continue;
        const std::string caption = Format("{0}   {1}   {2}", row.HostNickName, row.TrackName, row.PlayersText);
        Button* b = UiFactory::CreateButton(&content, Format("Room {0}", ++n), caption, {0.5f, 1}, {0, 0}, {1080, 56});
        // The button outlives this loop, while the rows may change with the next room list update.
        // With its own copy, a click joins the room that was drawn.
        const RoomList::Row copy = row;
        b->OnClick += [this, copy] { m_RoomList.Join(copy); };
        (void)theme;
    }
}

void LobbyScreen::RefreshRoom(InRoom& room) {
    const UiTheme& theme = UiTheme::Current();
    m_Track->SetText(room.SelectedTrackText().empty() ? "Track: -" : room.SelectedTrackText());
    // Choices: filled once per visit.
    auto& cars = WorldLoading::AvailableCars();
    if (!m_CarsFilled) {
        std::vector<std::string> names;
        // Stays 0, the first entry, when the player's car is not in the list; if it is the third
        // car, this becomes 2.
        int current = 0;
        for (size_t i = 0; i < cars.size(); ++i) {
            // A null car still gets an entry, because skipping it would shift the later ones
            // against the index used by the dropdown's handler.
            names.push_back(cars[i] ? cars[i]->CarCaption() : "-");
            if (cars[i].Get() == WorldLoading::PlayerCar()) current = static_cast<int>(i);
        }
        m_Car->ClearOptions();
        m_Car->AddOptions(names);
        // Without notification, since showing the present car must not run OnSelectCar as if the
        // player had chosen it.
        m_Car->SetValueWithoutNotify(current);
        m_CarsFilled = true;
    }
    if (!m_TracksFilled) {
        std::vector<std::string> names;
        // Null tracks keep their place here too, as the handler indexes the same list.
        for (auto& t : OnlineTracks()) names.push_back(t ? t->TrackName() : "-");
        m_TrackChoice->ClearOptions();
        m_TrackChoice->AddOptions(names);
        m_TracksFilled = true;
    }
    m_TrackChoice->GetGameObject()->SetActive(room.TrackButtonShown());
    m_TrackLabel->SetText(room.IsRandomRoom() ? "Your track vote" : "Track");
    m_TrackLabel->GetGameObject()->SetActive(room.TrackButtonShown());
    // The ready button follows "ir" as the service reported it.
    m_ReadyCaption->SetText(room.LocalReady() ? "Ready!" : "Get ready");
    m_Ready->GetComponent<Image>()->SetColor(room.LocalReady() ? theme.Good : theme.ButtonColor);

    // Holds the values the rows are drawn from, so a change in one of them, such as a new ping,
    // redraws the whole list. An unknown ping is written as -1 to tell it from a measured 0.
    std::string shown;
    for (auto& [actor, p] : room.Players())
        if (p.Visible)
            shown += Format("{0}|{1}|{2}|{3}|{4}|{5}|{6}\n", actor, p.NickName, p.CarName, p.Ready, p.HasPing ? p.Ping : -1,
                            p.Vote, p.Kick);
    if (shown == m_PlayersShown) return;
    m_PlayersShown = shown;
    Transform& content = Content(m_Players.Get());
    ClearChildren(content);
    int n = 0;
    // The map is ordered by actor number, so rows keep their order between rebuilds; n counts only
    // the visible ones.
    for (auto& [actor, p] : room.Players()) {
        if (!p.Visible) continue;
        Image* row = UiFactory::CreatePanel(&content, Format("Player {0}", ++n), {0.5f, 1}, {0, 0}, {1080, 56});
        row->SetColor(theme.PanelLight);
        Transform* t = &row->GetTransform();
        Text* nick = UiFactory::CreateText(t, "Nick", p.NickName, theme.FontNormal, {0, 0.5f}, {16, 0}, {330, 48});
        nick->Alignment = TextAnchor::MiddleLeft;
        Text* car = UiFactory::CreateText(t, "Car", p.CarName, theme.FontNormal, {0, 0.5f}, {360, 0}, {260, 48});
        car->Alignment = TextAnchor::MiddleLeft;
        car->SetColor(theme.TextDim);
        // The vote arrives as an asset name and is shown as the track's display name. It stays
        // blank when there is no vote or the track is not in the local list.
        std::string vote;
        if (!p.Vote.empty())
            if (GameBalance::TrackPreset* track = FindTrackByName(OnlineTracks(), p.Vote)) vote = track->TrackName();
        Text* votes = UiFactory::CreateText(t, "Vote", vote, theme.FontSmall, {0, 0.5f}, {630, 0}, {180, 48});
        votes->Alignment = TextAnchor::MiddleLeft;
        if (p.Kick) {  // the master of a hand-made room may remove a player (not itself)
            Button* kick = UiFactory::CreateButton(t, "Kick", "Kick", {1, 0.5f}, {-300, 0}, {110, 44});
            const net::NetRoom* r = OnlineService::Client().CurrentRoom();
            // The button is disabled on the master's own row, and also when the client has no
            // current room.
            kick->SetInteractable(r && r->MasterClientId != actor);
            // The click comes long after this loop, when the player's entry may have left the map,
            // so the handler keeps the plain number.
            const int target = actor;
            kick->OnClick += [target] { OnlineService::Client().KickPlayer(target); };
        }
        Text* ready = UiFactory::CreateText(t, "Ready", p.Ready ? "Ready" : "Not ready", theme.FontNormal, {1, 0.5f},
                                            {-150, 0}, {140, 48});
        ready->SetColor(p.Ready ? theme.Good : theme.TextDim);
        Image* grade = UiFactory::CreateImage(t, "Grade", GradeColor(p.Grade), {1, 0.5f}, {-118, 0}, {20, 20});
        grade->ImageShape = Image::Shape::Circle;
        // Without a ping the grade may still be its default, Bad, so the dot is hidden instead of
        // showing a warning colour for an unmeasured player.
        grade->GetGameObject()->SetActive(p.HasPing);
        Text* ping = UiFactory::CreateText(t, "Ping", p.HasPing ? Format("{0} ms", p.Ping) : "", theme.FontSmall, {1, 0.5f},
                                           {-16, 0}, {90, 48});
        ping->Alignment = TextAnchor::MiddleRight;
    }
}
