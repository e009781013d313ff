/*
 * Lets a test drive an engine world by hand: events go in through script, Frames steps the world,
 * and results are read back through the static Input calls. SetUp opens the store before it
 * installs the input system, and TearDown destroys the world before it closes the store.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/PlayerPrefs.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/ScriptedInput.h"

// A world with a scripted input system and a preferences store in a fresh temporary folder.
class InputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("racer-input-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                  std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        PlayerPrefs::Open(folder.string());
        PlayerPrefs::DeleteAll();
        world = std::make_unique<World>();
        auto s = std::make_unique<ScriptedInput>();
        // The pointer is taken before the move empties s. It does not own the backend, so a test
        // that builds a new world must set it again.
        script = s.get();
        Input::Install(*world, std::move(s));
    }
    void TearDown() override {
        world.reset();
        PlayerPrefs::DeleteAll();
        PlayerPrefs::Close();
        std::filesystem::remove_all(folder);
    }
    void Frames(int n = 1) {
        for (int i = 0; i < n; ++i) world->Frame(1.0f / 60.0f);
    }

    std::filesystem::path folder;
    std::unique_ptr<World> world;
    ScriptedInput* script = nullptr;
};
