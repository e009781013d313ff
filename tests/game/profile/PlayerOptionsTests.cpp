// Display, text size and volume options: kept across runs, bad values refused, a bad stored
// value read as the default (with a warning) and put right.
#include <map>

#include "ProfileFixture.h"
#include "engine/core/Log.h"
#include "game/profile/IMixerControl.h"
#include "game/profile/PlayerOptions.h"

namespace {

// Remembers the last volume for each group and ignores snapshot changes, which these tests do not
// check.
struct VolumeMixer : IMixerControl {
    std::map<std::string, float> volumes;
    void TransitionTo(const std::string&, float) override {}
    void SetUserVolume(const std::string& group, float volume) override { volumes[group] = volume; }
};

class PlayerOptionsTest : public ProfileStore {
protected:
    void SetUp() override {
        ProfileStore::SetUp();
        IMixerControl::Set(&mixer);
    }
    void TearDown() override {
        // The global pointer must not outlive the mixer member, nor the handlers the locals they
        // capture.
        IMixerControl::Set(nullptr);
        PlayerOptions::OnDisplayChanged.Clear();
        PlayerOptions::OnTextSizeChanged.Clear();
        ProfileStore::TearDown();
    }
    VolumeMixer mixer;
};

// Defaults are checked first, so each later value is known to come from its setter.
TEST_F(PlayerOptionsTest, ChoicesAreKeptForTheNextRunAndAnnounced) {
    int display = 0;
    float scale = 0.0f;
    PlayerOptions::OnDisplayChanged.Add([&] { ++display; });
    PlayerOptions::OnTextSizeChanged.Add([&](float s) { scale = s; });
    EXPECT_FALSE(PlayerOptions::Fullscreen());
    EXPECT_EQ(PlayerOptions::GetWindowSize(), (WindowSize{1280, 720}));
    EXPECT_EQ(PlayerOptions::FrameCap(), 60);
    EXPECT_FLOAT_EQ(PlayerOptions::TextScale(), 1.0f);

    PlayerOptions::SetFullscreen(true);
    EXPECT_TRUE(PlayerOptions::SetWindowSize({1920, 1080}));
    EXPECT_TRUE(PlayerOptions::SetFrameCap(144));
    EXPECT_TRUE(PlayerOptions::SetTextSizeIndex(3));
    EXPECT_TRUE(PlayerOptions::SetVolume("UI", 0.25f));
    // Fullscreen, window size and frame cap share one event, hence three calls; text size has its
    // own event, which passes the scale and not the index. Index 3 stands for 1.5.
    EXPECT_EQ(display, 3);
    EXPECT_FLOAT_EQ(scale, 1.5f);
    EXPECT_FLOAT_EQ(mixer.volumes["UI"], 0.25f) << "a volume reaches the mixer at once";
    PlayerOptions::SetFullscreen(true);
    EXPECT_EQ(display, 3) << "an unchanged value announces nothing";

    Reopen();
    // Emptying the recorder ensures that the volumes checked below were sent after the reopening.
    mixer.volumes.clear();
    EXPECT_TRUE(PlayerOptions::Fullscreen());
    EXPECT_EQ(PlayerOptions::GetWindowSize(), (WindowSize{1920, 1080}));
    EXPECT_EQ(PlayerOptions::FrameCap(), 144);
    EXPECT_EQ(PlayerOptions::TextSizeIndex(), 3);
    // This sends the stored 0.25 for UI, and also the default of 1 for Master, which was never set
    // here.
    PlayerOptions::ApplyVolumes();
    EXPECT_FLOAT_EQ(mixer.volumes["UI"], 0.25f);
    EXPECT_FLOAT_EQ(mixer.volumes["Master"], 1.0f);
}

// Sizes, caps, text indexes and group names outside the accepted set are refused with false. A
// volume for a known group is handled differently: 7 is accepted and clamped to 1.
TEST_F(PlayerOptionsTest, BadChoicesAreRefusedAndChangeNothing) {
    EXPECT_FALSE(PlayerOptions::SetWindowSize({100, 100}));
    EXPECT_FALSE(PlayerOptions::SetFrameCap(1000));
    EXPECT_FALSE(PlayerOptions::SetTextSizeIndex(9));
    EXPECT_FALSE(PlayerOptions::SetVolume("Music", 0.5f));
    EXPECT_TRUE(PlayerOptions::SetVolume("Game", 7.0f));
    EXPECT_FLOAT_EQ(PlayerOptions::Volume("Game"), 1.0f) << "clamped into 0..1";
    EXPECT_EQ(PlayerOptions::GetWindowSize(), (WindowSize{1280, 720}));
    EXPECT_EQ(PlayerOptions::FrameCap(), 60);
    EXPECT_EQ(PlayerOptions::TextSizeIndex(), 1);
}

// Reading is stricter than setting: a stored volume of -4 gives the default of 1, not the nearest
// bound of 0.
TEST_F(PlayerOptionsTest, AStoredValueOutOfRangeReadsAsTheDefaultAndIsPutRight) {
    struct Case {
        const char* key;
        // One bad value for each key. Width and height are separate keys, so each gets its own
        // warning although they are read together.
        int value;
    } cases[] = {{"Fullscreen", 5}, {"WindowWidth", 20}, {"WindowHeight", 99999}, {"FrameCap", 7}, {"TextSize", -3}};
    // The values go straight into the store, since the setters would refuse them.
    for (const Case& c : cases) PlayerPrefs::SetInt(c.key, c.value);
    PlayerPrefs::SetFloat("Volume.Master", -4.0f);
    Reopen();
    LogCapture log;
    EXPECT_FALSE(PlayerOptions::Fullscreen());
    EXPECT_EQ(PlayerOptions::GetWindowSize(), (WindowSize{1280, 720}));
    EXPECT_EQ(PlayerOptions::FrameCap(), 60);
    EXPECT_EQ(PlayerOptions::TextSizeIndex(), 1);
    EXPECT_FLOAT_EQ(PlayerOptions::Volume("Master"), 1.0f);
    // Exactly one warning per key: the first read replaces the bad value, so later reads find a
    // good one.
    for (const Case& c : cases) EXPECT_TRUE(log.CountContaining(LogLevel::Warning, std::string("Stored option ") + c.key) == 1) << c.key;
    EXPECT_EQ(PlayerPrefs::GetInt("FrameCap"), 60) << "the store is put right";
    LogCapture again;
    // The result is ignored; the read is made only to see whether it warns again.
    PlayerOptions::FrameCap();
    EXPECT_EQ(again.CountContaining(LogLevel::Warning, "Stored option"), 0) << "warned once";
}

}  // namespace
