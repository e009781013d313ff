#pragma once
// The track selection: one track at a time with its name, laps, computer cars, regime caption
// and icon, and an outline drawn from its display circuit. Left / right (keys, d-pad, stick)
// and the arrow buttons step through the tracks, wrapping by the list's size; the select button
// buys, is locked, or confirms (single player: the track goes into the launch parameters and
// the car selection opens; in a room the room screen takes the track through
// OnSelectTrackAction). An empty track list leaves the window usable: it says so and the select
// button cannot be used.
#include <functional>
#include <vector>

#include "game/config/TrackPreset.h"
#include "game/ui/menus/Window.h"

class Image;
class PolylineGraphic;

/// One step per push of the horizontal input: keys and d-pad at once, the stick past half way.
struct HorizontalEdge {
    bool Pressed = true;  ///< starts held, so a push still down from before does nothing
    /// -1, 0 or 1 for this frame.
    int Poll();
};

class SelectTrackUI : public WindowWithShopLogic {
public:
    Ref<Button> NextTrackButton;
    Ref<Button> PrevTrackButton;
    Ref<PolylineGraphic> TrackPath;
    float MaxRadius = 1.5f;
    Ref<Window> SelectCarkWindow;
    float PathStep = 10.0f;
    Ref<Image> TrackIcon;
    Ref<Text> TrackNameText;
    Ref<Text> LapCountText;
    Ref<Text> AICountText;
    Ref<Text> RegimeText;
    Ref<Image> RegimeImage;
    std::function<void(GameBalance::TrackPreset*)> OnSelectTrackAction;

    static constexpr const char* LapCaption = "Lap";
    static constexpr const char* LapsCaption = "Laps";
    static constexpr const char* AICaption = "AI Car";
    static constexpr const char* AIsCaption = "AI Cars";

    std::vector<Ref<GameBalance::TrackPreset>>& Tracks();
    void SelectTrack(GameBalance::TrackPreset* track);
    void NextTrack();
    void PrevTrack();
    GameBalance::TrackPreset* CurrentTrackPreset() const { return m_CurrentTrackPreset.Get(); }
    int CurrentTrackIndex() const { return m_CurrentTrackIndex; }

    void OnCreate() override;
    void OnEnable() override;  // raises no OnEnableAction
    void Open() override;
    void OnSelect() override;
    void Update() override;

private:
    void Step(int delta);
    bool m_IsMultiplayer = false;
    Ref<GameBalance::TrackPreset> m_CurrentTrackPreset;
    int m_CurrentTrackIndex = 0;
    HorizontalEdge m_Horizontal;
    Ref<GameObject> m_CircuitHolder;
};
