/*
 * Steps through the tracks of the current mode and shows the chosen one. The arrow buttons and the
 * polled horizontal input meet in Step, which moves the index and hands the track to SelectTrack;
 * OnEnable calls SelectTrack directly to redraw. SelectTrack stores the track that OnSelect later
 * confirms. The index only has meaning for the list Tracks returns, so it is checked again when
 * the window is enabled.
 */
#include "game/ui/menus/SelectTrackUI.h"

#include "engine/core/Format.h"
#include "engine/input/Input.h"
#include "engine/ui/Button.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTheme.h"
#include "game/ai/WaypointCircuit.h"
#include "game/config/B.h"
#include "game/config/MathExtentions.h"
#include "game/config/RegimeSettings.h"
#include "game/race/WorldLoading.h"
#include "game/ui/menus/MenuKit.h"
#include "game/ui/menus/Pictures.h"
#include "game/ui/menus/TrackOutline.h"

// Gives a direction only on the frame when the input goes from rest to pushed. Changing sides
// without a rest gives nothing: right, right, left, rest, left returns 1, 0, 0, 0, -1 when it
// starts from rest. Right wins when both are held.
int HorizontalEdge::Poll() {
    const float stick = Input::ControllerCount() > 0 ? Input::GetControllerAxis(ControllerAxis::LeftX) : 0.0f;
    int dir = 0;
    if (Input::GetButton("SteerRight") || stick > 0.5f) dir = 1;
    else if (Input::GetButton("SteerLeft") || stick < -0.5f) dir = -1;
    const bool was = Pressed;
    Pressed = dir != 0;
    return was ? 0 : dir;
}

std::vector<Ref<GameBalance::TrackPreset>>& SelectTrackUI::Tracks() {
    // A shared empty list, so that a reference can still be returned when the settings are
    // missing.
    static std::vector<Ref<GameBalance::TrackPreset>> none;
    if (WorldLoading::IsMultiplayer) {
        GameBalance::MultiplayerSettings* mp = B::MultiplayerSettings();
        return mp ? mp->AvailableTracksForMultiplayer() : none;
    }
    GameBalance::GameSettings* gs = B::GameSettings();
    return gs ? gs->Tracks() : none;
}

void SelectTrackUI::OnCreate() {
    if (Button* b = NextTrackButton.Get()) b->OnClick.Add([this] { NextTrack(); });
    if (Button* b = PrevTrackButton.Get()) b->OnClick.Add([this] { PrevTrack(); });
}

void SelectTrackUI::OnEnable() {
    // Each mode has its own list, so an index from the other mode means nothing here.
    if (WorldLoading::IsMultiplayer != m_IsMultiplayer) {
        m_CurrentTrackIndex = 0;
        m_IsMultiplayer = WorldLoading::IsMultiplayer;
    }
    auto& tracks = Tracks();
    if (m_CurrentTrackIndex >= static_cast<int>(tracks.size())) m_CurrentTrackIndex = 0;
    SelectTrack(tracks.empty() ? nullptr : tracks[static_cast<size_t>(m_CurrentTrackIndex)].Get());
}

void SelectTrackUI::Open() {
    // Cleared on each opening, so a screen that wants the choice must set its callback after Open;
    // otherwise OnSelect goes on to the car window.
    OnSelectTrackAction = nullptr;
    // Counts as held, so a push still down from the previous window must be let go before it can
    // step.
    m_Horizontal.Pressed = true;
    WindowWithShopLogic::Open();
    if (Button* b = SelectButton.Get())
        if (EventSystem* es = EventSystem::Current()) {
            es->SetFirstSelected(b);
            if (b->IsInteractable()) b->Select();
        }
}

void SelectTrackUI::Step(int delta) {
    auto& tracks = Tracks();
    if (tracks.empty()) {
        SelectTrack(nullptr);
        return;
    }
    // Wrapped by the list's own length (the shipped lists need not be 10 and 4 long).
    m_CurrentTrackIndex = MathExtentions::LoopClamp(m_CurrentTrackIndex + delta, 0, static_cast<int>(tracks.size()));
    SelectTrack(tracks[static_cast<size_t>(m_CurrentTrackIndex)].Get());
}

void SelectTrackUI::NextTrack() { Step(1); }
void SelectTrackUI::PrevTrack() { Step(-1); }

void SelectTrackUI::Update() {
    WindowsController* c = WindowsController::Instance();
    // While another window is current, its left and right must not step the tracks here.
    if (!c || c->CurrentWindow() != this) return;
    if (const int dir = m_Horizontal.Poll()) Step(dir);
}

void SelectTrackUI::OnSelect() {
    GameBalance::TrackPreset* track = CurrentTrackPreset();
    if (!track) return;
    if (OnSelectTrackAction) {
        OnSelectTrackAction(track);
        return;
    }
    WorldLoading::SetLoadingTrack(track);
    if (WindowsController* c = WindowsController::Instance()) c->OpenWindow(SelectCarkWindow.Get());
}

// Null means there is nothing to race. The button state is refreshed before that case returns, so
// it follows an empty list too.
void SelectTrackUI::SelectTrack(GameBalance::TrackPreset* track) {
    m_CurrentTrackPreset = track;
    RefreshButtonState(track);
    auto set = [](Ref<Text>& t, const std::string& s) {
        if (Text* text = t.Get()) text->SetText(s);
    };
    if (!track) {
        set(TrackNameText, "No tracks to race");
        set(LapCountText, "");
        set(AICountText, "");
        set(RegimeText, "");
        if (PolylineGraphic* line = TrackPath.Get()) line->Points.clear();
        if (Image* img = RegimeImage.Get()) img->Texture = nullptr;
        return;
    }
    set(TrackNameText, track->TrackName());
    set(LapCountText, Format("{0} {1}", track->LapsCount(), track->LapsCount() == 1 ? LapCaption : LapsCaption));
    set(AICountText, Format("{0} {1}", track->AIsCount(), track->AIsCount() == 1 ? AICaption : AIsCaption));
    const GameBalance::RegimeSettings* regime = track->RegimeSettings();
    set(RegimeText, regime ? regime->RegimeCaption() : "");
    if (Image* img = RegimeImage.Get()) img->Texture = regime ? MenuKit::Icon(regime->RegimeImage()) : nullptr;

    // The outline from the track's display circuit, built here: its scene is not loaded.
    // A fresh circuit per track: a circuit keeps the length it measured first.
    if (GameObject* old = m_CircuitHolder.Get()) Destroy(old);
    GameObject* holder = GameObject::Create("TrackOutlineCircuit");
    holder->SetActive(false);
    // Kept so that the next call can destroy this holder and the circuit in it.
    m_CircuitHolder = holder;
    std::vector<Vector2> line;
    // Without a circuit the line stays empty and is still assigned below, so the outline of the
    // previous track does not remain.
    if (WaypointCircuit* circuit = BuildDisplayCircuit(*track, *m_CircuitHolder)) {
        line = OutlineLine(BuildTrackOutline(*circuit, track->TrackName(), PathStep, MaxRadius));
    }
    if (PolylineGraphic* path = TrackPath.Get()) path->Points = line;
    if (Image* icon = TrackIcon.Get()) {
        const UiTheme& theme = UiTheme::Current();
        icon->Texture = MenuKit::ToTexture(Pictures::TrackOutline(line, 160, 100, theme.TextColor, theme.Accent));
    }
}
