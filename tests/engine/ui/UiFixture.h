#pragma once
// A world with scripted input, a 1280 x 720 screen and one canvas at the reference size, so
// canvas units are pixels unless a test changes the screen.
#include <gtest/gtest.h>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/ScriptedInput.h"
#include "engine/render/Camera.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiDriver.h"
#include "engine/ui/UiFactory.h"
#include "engine/ui/UiTheme.h"
#include "engine/ui/WorldAnchor.h"

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        Time::Reset();
        Screen::SetSize(1280, 720);
        Application::SetMobilePlatform(false);
        auto backend = std::make_unique<ScriptedInput>();
        input = backend.get();
        Input::Install(world, std::move(backend));
        canvas = UiFactory::CreateCanvas("Canvas");
        root = &canvas->GetTransform();
    }
    void TearDown() override {
        world.DestroyAll();
        Application::SetMobilePlatform(false);
        Screen::SetSize(1280, 720);
    }
    void Frame(int n = 1) {
        for (int i = 0; i < n; ++i) world.Frame(1.0f / 60.0f);
    }
    /// Screen pixels of a canvas point (canvas at the reference size: the same numbers).
    void MouseTo(Vector2 p) { input->MoveMouse(p); }
    void ClickAt(Vector2 p) {
        input->MoveMouse(p);
        Frame();
        input->PressMouse(0);
        Frame();
        input->ReleaseMouse(0);
        Frame();
    }
    EventSystem& Events() { return *EventSystem::Current(); }
    Button* MakeButton(const std::string& name, Vector2 pos, Vector2 size = {200, 60}, Transform* parent = nullptr) {
        return UiFactory::CreateButton(parent ? parent : root, name, name, {0, 0}, pos, size);
    }

    World world;
    ScriptedInput* input = nullptr;
    Canvas* canvas = nullptr;
    Transform* root = nullptr;
};
