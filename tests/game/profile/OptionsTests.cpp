/*
 * Checks that choices of control, camera, quality, sound and AI are stored in PlayerPrefs, survive
 * a reopened store and reach the engine. A test calls a GameOptions setter, then reads back the
 * option, the stored key, or the resulting frame rate, shader detail or mixer snapshot. The engine
 * values and the GameOptions events are static, so the fixture sets known values before each test
 * and clears the handlers afterwards. Mixer requests go to a recorder that is installed only while
 * a test runs.
 */
#include <string>
#include <vector>

#include "ProfileFixture.h"
#include "engine/core/Application.h"
#include "engine/core/Time.h"
#include "game/profile/GameOptions.h"
#include "game/profile/IMixerControl.h"

namespace {

// Keeps every snapshot request in order, so tests can check the number of transitions as well as
// the latest one.
struct RecordingMixer : IMixerControl {
    std::vector<std::pair<std::string, float>> calls;
    void TransitionTo(const std::string& snapshot, float seconds) override { calls.emplace_back(snapshot, seconds); }
};

class Options : public ProfileStore {
protected:
    void SetUp() override {
        ProfileStore::SetUp();
        // Three names make the valid levels 0 to 2, and the tests start at the highest.
        QualitySettings::SetNames({"Low", "Medium", "High"});
        QualitySettings::SetQualityLevel(2);
        Application::SetMobilePlatform(false);
        // A rate of -1 and a limit of 600 match none of the values expected later, so a 60 or a
        // 400 proves that the option code wrote it.
        Application::SetTargetFrameRate(-1);
        Application::SetShaderDetailLimit(600);
        Time::SetTimeScale(1.0f);
        IMixerControl::Set(&mixer);
    }
    void TearDown() override {
        // The mixer is a member of the fixture, so the global pointer must be cleared before the
        // fixture is destroyed. The handlers cleared next capture locals of a finished test body.
        IMixerControl::Set(nullptr);
        GameOptions::OnControlChanged.Clear();
        GameOptions::OnQualityChanged.Clear();
        Time::SetTimeScale(1.0f);
        Application::SetMobilePlatform(false);
        ProfileStore::TearDown();
    }
    RecordingMixer mixer;
};

TEST_F(Options, FreshInstallDefaults) {
    EXPECT_EQ(GameOptions::CurrentControl(), ControlType::Arrows);
    EXPECT_EQ(GameOptions::ActiveCameraIndex(), 0);
    // With no stored quality, the option reads the level set in SetUp.
    EXPECT_EQ(GameOptions::CurrentQuality(), 2) << "the engine's level";
    EXPECT_FALSE(GameOptions::SoundIsMute());
    EXPECT_TRUE(GameOptions::EnableAI());
}

TEST_F(Options, ChoicesSurviveARestart) {
    GameOptions::SetCurrentControl(ControlType::Accelerometr);
    GameOptions::SetActiveCameraIndex(1);
    GameOptions::SetCurrentQuality(0);
    GameOptions::SetSoundIsMute(true);
    GameOptions::SetEnableAI(false);
    Reopen();
    EXPECT_EQ(GameOptions::CurrentControl(), ControlType::Accelerometr);
    EXPECT_EQ(GameOptions::ActiveCameraIndex(), 1);
    EXPECT_EQ(GameOptions::CurrentQuality(), 0);
    EXPECT_TRUE(GameOptions::SoundIsMute());
    EXPECT_FALSE(GameOptions::EnableAI());
    // Enums and flags are stored as plain integers. Accelerometr is 2, so reordering ControlType
    // would change the meaning of existing saves.
    EXPECT_EQ(PlayerPrefs::GetInt("Control"), 2);
    EXPECT_EQ(PlayerPrefs::GetInt("CameraIndex"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("Quality"), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("Mute"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("EnableAI"), 0);
}

// The control setter does not compare with the old value, so two equal writes notify twice. A
// handler may read CurrentControl() and get the new value.
TEST_F(Options, ControlIsAnnouncedOnEveryWrite) {
    std::vector<ControlType> seen;
    GameOptions::OnControlChanged.Add([&](ControlType c) {
        EXPECT_EQ(GameOptions::CurrentControl(), c) << "stored before the notification";
        seen.push_back(c);
    });
    GameOptions::SetCurrentControl(ControlType::SteerWheel);
    GameOptions::SetCurrentControl(ControlType::SteerWheel);
    EXPECT_EQ(seen, (std::vector<ControlType>{ControlType::SteerWheel, ControlType::SteerWheel}));
}

// Setting the current level again neither stores nor announces anything, but it still applies the
// frame rate and shader limit.
TEST_F(Options, QualityChangeAndReapply) {
    int changed = 0;
    GameOptions::OnQualityChanged.Add([&] { ++changed; });

    GameOptions::SetCurrentQuality(2);  // the current level
    EXPECT_EQ(changed, 0);
    EXPECT_FALSE(PlayerPrefs::HasKey("Quality"));
    EXPECT_EQ(Application::TargetFrameRate(), 60);
    EXPECT_EQ(Application::ShaderDetailLimit(), 400);

    GameOptions::SetCurrentQuality(0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 0);
    EXPECT_EQ(Application::ShaderDetailLimit(), 200);

    // The platform is switched and the limit spoiled so that repeating level 0 has something to
    // restore: 30 frames and a limit of 200, with the change count still 1.
    Application::SetMobilePlatform(true);
    Application::SetShaderDetailLimit(999);
    GameOptions::SetCurrentQuality(0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Application::TargetFrameRate(), 30);
    EXPECT_EQ(Application::ShaderDetailLimit(), 200);

    // Level 9 is clamped to 2, which differs from the current 0 and so counts as a change.
    GameOptions::SetCurrentQuality(9);  // past the last level: the last level
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(GameOptions::CurrentQuality(), 2);
    GameOptions::SetCurrentQuality(GameOptions::CurrentQuality());
    EXPECT_EQ(changed, 2);
}

// Mute wins over pause, and pause, meaning a time scale of 0, wins over the standard snapshot.
// Every call requests a transition, even the first, which leaves mute unchanged, so five steps
// give five requests.
TEST_F(Options, MixerFollowsMuteAndPause) {
    struct Step {
        float timeScale;
        bool mute;
        const char* snapshot;
    };
    const Step steps[] = {
        {1.0f, false, "Standart"},
        {0.0f, true, "Mute"},   // muting during a pause
        {0.0f, false, "Pause"},  // un-muting while paused
        {1.0f, false, "Standart"},
        {1.0f, true, "Mute"},
    };
    for (const Step& s : steps) {
        Time::SetTimeScale(s.timeScale);
        GameOptions::SetSoundIsMute(s.mute);
        ASSERT_FALSE(mixer.calls.empty());
        EXPECT_EQ(mixer.calls.back().first, s.snapshot);
        EXPECT_EQ(mixer.calls.back().second, 0.5f);
    }
    EXPECT_EQ(mixer.calls.size(), 5u);
    EXPECT_EQ(IMixerControl::LastRequest().snapshot, "Mute");
}

TEST_F(Options, StartAppliesTheStoredState) {
    // Writing the keys directly bypasses the setters, so the engine stays at level 2 until
    // ApplyAtStart moves it to 1 and raises the event once.
    PlayerPrefs::SetInt("Quality", 1);
    PlayerPrefs::SetInt("Mute", 1);
    Reopen();
    int changed = 0;
    GameOptions::OnQualityChanged.Add([&] { ++changed; });
    GameOptions::ApplyAtStart();
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Application::TargetFrameRate(), 60);
    EXPECT_EQ(Application::ShaderDetailLimit(), 300);
    ASSERT_EQ(mixer.calls.size(), 1u);
    EXPECT_EQ(mixer.calls[0].first, "Mute");
}

}  // namespace
