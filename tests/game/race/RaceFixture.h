#pragma once
// A race scene made in code: a square loop of 100 m sides (waypoints every 10 m, driven
// clockwise from the origin heading +z), a grid, records for a race and a drift regime, and a
// car template "Car/Test" that is a bare CarController (no body: the tests move cars by hand).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Templates.h"
#include "engine/core/World.h"
#include "game/ai/DriftAIControl.h"
#include "game/config/B.h"
#include "game/config/Resources.h"
#include "game/profile/GameOptions.h"
#include "game/race/GameController.h"
#include "game/race/PositioningSystem.h"
#include "game/ui/menus/LoadingScreenUI.h"
#include "game/race/WorldLoading.h"
#include "game/vehicle/CarController.h"
#include "game/vehicle/UserControl.h"

class RaceFixture : public ::testing::Test {
protected:
    World world;
    GameBalance::GameSettings* game = nullptr;
    GameBalance::RegimeSettings* raceRegime = nullptr;
    GameBalance::DriftRegimeSettings* driftRegime = nullptr;
    GameBalance::CarPreset* carPreset = nullptr;
    GameBalance::TrackPreset* track = nullptr;
    WaypointCircuit* circuit = nullptr;
    PositioningSystem* positioning = nullptr;
    std::vector<Ref<GameObject>> grid;

    void SetUp() override {
        using namespace GameBalance;
        Resources::SetAutoLoad(false);
        Resources::UnloadAll();
        WorldLoading::Reset();
        LoadingScreenUI::Reset();
        Random::InitState(7);
        game = Resources::Add(std::make_unique<GameSettings>("GameSettings"));
        auto* root = Resources::Add(std::make_unique<Settings>("Settings"));
        root->m_GameSettings = game;
        raceRegime = Resources::Add(std::make_unique<RegimeSettings>("RaceRegime"));
        driftRegime = Resources::Add(std::make_unique<DriftRegimeSettings>("DriftRegime"));
        game->m_DriftRegimeSettings = driftRegime;
        game->m_DefaultRegimeSettings = raceRegime;
        carPreset = Resources::Add(std::make_unique<CarPreset>("Test"));
        carPreset->m_CarPrefab = "Car/Test";
        carPreset->m_AvailibleColors = {CarColorPreset{}};
        raceRegime->m_AvailableCars = {carPreset};
        driftRegime->m_AvailableCars = {carPreset};
        track = Resources::Add(std::make_unique<TrackPreset>("Square"));
        track->m_RegimeSettings = raceRegime;
        track->m_LapsCount = 2;
        Templates::Register("Car/Test", [](GameObject& r) { r.AddComponent<CarController>(); });
        GameOptions::SetEnableAI(true);
    }

    void TearDown() override {
        world.DestroyAll();
        GameBalance::Resources::UnloadAll();
        WorldLoading::Reset();
        WorldLoading::IsMultiplayer = false;
    }

    /// Launch parameters as the menus set them.
    void Launch(int ais, GameBalance::RegimeSettings* regime = nullptr) {
        track->m_AIsCount = ais;
        if (regime) track->m_RegimeSettings = regime;
        WorldLoading::SetLoadingTrack(track);
        WorldLoading::SetPlayerCar(carPreset);
    }

    /// Route point of the square at a distance (m) from the start.
    static Vector3 OnRoute(float d, float lateral = 0.0f) {
        d = d - 400.0f * std::floor(d / 400.0f);
        if (d < 100) return {lateral, 0, d};
        if (d < 200) return {d - 100, 0, 100 - lateral};
        if (d < 300) return {100 - lateral, 0, 300 - d};
        return {400 - d, 0, lateral};
    }

    /// The track scene's objects; the controller is created last, as the track builder does.
    GameController* BuildScene(int gridPoints, bool withController = true) {
        GameObject* wpRoot = GameObject::Create("Waypoints");
        std::vector<Ref<GameObject>> items;
        for (int i = 0; i <= 40; ++i) {  // the 41st repeats the first: Length is the lap, 400 m
            GameObject* wp = GameObject::Create("Waypoint", &wpRoot->GetTransform());
            wp->GetTransform().SetPosition(OnRoute(10.0f * static_cast<float>(i % 40)));
            items.emplace_back(wp);
        }
        wpRoot->SetActive(false);
        circuit = wpRoot->AddComponent<WaypointCircuit>();
        circuit->SetSmoothRoute(false);
        circuit->Waypoints() = items;
        wpRoot->SetActive(true);

        GameObject* ps = GameObject::Create("PositioningSystem");
        ps->SetActive(false);
        positioning = ps->AddComponent<PositioningSystem>();
        positioning->m_PositioningAndAiPath = circuit;
        positioning->m_PathForVisual = circuit;
        ps->SetActive(true);

        grid.clear();
        for (int i = 0; i < gridPoints; ++i) {
            GameObject* p = GameObject::Create("CarPosition");
            p->GetTransform().SetPosition(OnRoute(-8.0f * static_cast<float>(i + 1), i % 2 ? 3.0f : -3.0f));
            grid.emplace_back(p);
        }
        if (!withController) return nullptr;
        GameObject* gcObject = GameObject::Create("GameController");
        gcObject->SetActive(false);
        auto* gc = gcObject->AddComponent<GameController>();
        gc->CarPositions = grid;
        gc->m_PositioningSystem = positioning;
        gc->RegimeForDebug = raceRegime;
        gcObject->SetActive(true);
        return gc;
    }

    /// Puts a car at route distance `d` and runs its progress update once per metre of route
    /// covered, as if it drove there at 0 m/s.
    static void DriveTo(CarController* car, float from, float to) {
        PositioningCar* pc = PositioningCarOf(*car);
        for (float d = from; d <= to; d += 1.0f) {
            car->GetTransform().SetPosition(OnRoute(d));
            pc->UpdateProgress(OnRoute(d), 0.0f);
        }
    }

    /// Runs frames until the countdown has opened the race.
    void StartRace() {
        for (int i = 0; i < 600 && !GameController::RaceIsStarted(); ++i) world.Frame(1.0f / 60.0f);
        ASSERT_TRUE(GameController::RaceIsStarted());
    }
};
