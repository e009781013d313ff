#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/PlayerPrefs.h"
#include "game/config/B.h"
#include "game/config/Resources.h"

// A preferences store in a fresh temporary folder, reopened by Reopen() as the next run would,
// and hand-made settings records (desktop 60 fps, mobile 30 fps, three mixer snapshots).
class ProfileStore : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("racer-profile-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(PlayerPrefs::Open(folder.string()));
        PlayerPrefs::DeleteAll();

        using namespace GameBalance;
        Resources::SetAutoLoad(false);
        Resources::UnloadAll();
        auto settings = std::make_unique<Settings>("Settings");
        auto graphics = std::make_unique<GraphicsSettings>("Graphics");
        auto sound = std::make_unique<SoundSettings>("Sound");
        sound->m_StandartSnapshot = "Standart";
        sound->m_PauseSnapshot = "Pause";
        sound->m_MuteSnapshot = "Mute";
        settings->m_GraphicsSettings = Resources::Add(std::move(graphics));
        settings->m_SoundSettings = Resources::Add(std::move(sound));
        Resources::Add(std::move(settings));
    }
    void TearDown() override {
        PlayerPrefs::DeleteAll();
        PlayerPrefs::Close();
        std::filesystem::remove_all(folder);
        GameBalance::Resources::UnloadAll();
    }
    /// What the next start of the game sees: the store written, closed and opened again.
    void Reopen() {
        PlayerPrefs::Save();
        PlayerPrefs::Close();
        ASSERT_TRUE(PlayerPrefs::Open(folder.string()));
    }

    std::filesystem::path folder;
};
