/*
 * Plays synthesised and built-in clips through the audio system and checks what comes out. With
 * loopback output the tests render samples and measure their frequency or loudness; with null or
 * device output they look at playing flags and voice counts as time passes. A source is changed
 * through its fields or the mixer, then a world frame runs, then audio is rendered, and the first
 * block after a change is often thrown away. The mixer and the time scale are shared by all tests,
 * so the fixture resets them.
 */
#include <gtest/gtest.h>

#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "tests/engine/audio/LoopbackProbe.h"

namespace {

class AudioWorld : public ::testing::Test {
protected:
    // Runs once before the fixture's first test, because the driver choice has to be in the
    // environment before OpenAL is first called.
    static void SetUpTestSuite() { probe::UseNullDriver(); }
    void SetUp() override { AudioMixer::Reset(); }
    // The time scale is global and some tests leave it at zero, which would freeze game time in
    // later tests.
    void TearDown() override { Time::SetTimeScale(1.0f); AudioMixer::Reset(); }

    // The world takes ownership, so the reference is fetched before the move and is good only
    // while the world keeps the system.
    AudioSystem& Add(AudioOutput output) {
        auto system = std::make_unique<AudioSystem>(output);
        AudioSystem& ref = *system;
        world.AddSystem(std::move(system), 100);
        return ref;
    }
    // The source is returned silent: each test sets its fields first and then calls Play.
    AudioSource* MakeSource(AudioClipPtr clip, Vector3 at = {}) {
        GameObject* go = GameObject::Create("Source");
        go->GetTransform().SetPosition(at);
        auto* s = go->AddComponent<AudioSource>();
        s->SetClip(std::move(clip));
        return s;
    }

    World world;
};

TEST_F(AudioWorld, LoopbackPitchScalesTheRenderedFrequency) {
    AudioSystem& audio = Add(AudioOutput::Loopback);
    ASSERT_STREQ(audio.BackendName(), "loopback");
    AudioSource* s = MakeSource(AudioSynth::Sine("A440", 440.0f, 1.0f));
    s->Loop = true;
    s->Play();
    const struct { float pitch, hz; } cases[] = {{1.0f, 440.0f}, {2.0f, 880.0f}, {0.5f, 220.0f}, {1.5f, 660.0f}};
    for (auto c : cases) {
        // Pitch is a plain field, so a frame has to run before the rendered sound can follow it.
        s->Pitch = c.pitch;
        world.Frame(1.0f / 60.0f);
        audio.Render(2048);  // let the resampler settle on the new pitch
        float hz = probe::Frequency(audio.Render(22050), audio.LoopbackRate());
        // The tolerance is one percent of the expected value, for example 4.4 Hz at 440 Hz.
        EXPECT_NEAR(hz, c.hz, c.hz * 0.01f) << "pitch " << c.pitch;
    }
}

TEST_F(AudioWorld, ListenerPoseDecidesTheSideASoundComesFrom) {
    AudioSystem& audio = Add(AudioOutput::Loopback);
    GameObject* ear = GameObject::Create("Listener");
    ear->AddComponent<AudioListener>();
    // The listener stays at the origin with no rotation, so this source is directly to its right.
    AudioSource* s = MakeSource(AudioSynth::Sine("Tone", 300.0f, 1.0f), {5, 0, 0});
    s->Loop = true;
    s->SpatialBlend = 1.0f;
    s->Play();
    world.Frame(1.0f / 60.0f);
    auto ahead = audio.Render(8192);
    // Channel 1 is right and 0 is left; a factor of two in RMS is about 6 dB.
    EXPECT_GT(probe::Rms(ahead, 1), 2.0f * probe::Rms(ahead, 0)) << "a source at +x is on the right";

    ear->GetTransform().SetRotation(Quaternion::Euler(0, 180, 0));  // turn round: now it is on the left
    world.Frame(1.0f / 60.0f);
    // Discards the stretch in which the old pose may still be heard.
    audio.Render(4096);
    auto turned = audio.Render(8192);
    EXPECT_GT(probe::Rms(turned, 0), 2.0f * probe::Rms(turned, 1));

    s->SpatialBlend = 0.0f;  // 2D: centred whatever the pose
    world.Frame(1.0f / 60.0f);
    audio.Render(4096);
    auto flat = audio.Render(8192);
    EXPECT_NEAR(probe::Rms(flat, 0), probe::Rms(flat, 1), 0.01f);
}

TEST_F(AudioWorld, PlaybackAdvancesByRealTimeTimesPitch) {
    Add(AudioOutput::Null);
    auto clip = AudioSynth::Sine("Half", 440.0f, 0.5f);
    AudioSource* once = MakeSource(clip);
    once->Pitch = 2.0f;  // 0.5 s of clip lasts 0.25 s
    once->Play();
    AudioSource* looped = MakeSource(clip);
    looped->Loop = true;
    looped->Play();
    looped->PlayOneShot(AudioClips::Find(ClipNames::Backfire));
    Time::SetTimeScale(0.0f);  // a paused game does not stop sounds
    // At pitch 2 these 0.2 s use 0.4 s of the 0.5 s clip, so it still plays; the next 0.1 s would
    // bring it to 0.6 s, past its end.
    world.Simulate(0.2f);
    EXPECT_TRUE(once->IsPlaying());
    world.Simulate(0.1f);
    EXPECT_FALSE(once->IsPlaying());
    EXPECT_TRUE(looped->IsPlaying());
    EXPECT_TRUE(looped->OneShots().empty()) << "the 0.3 s backfire is over";
    // The looped source has now run 1.3 s on a 0.5 s clip, so it has passed the clip's end twice.
    world.Simulate(1.0f);
    EXPECT_TRUE(looped->MainPlaying());

    looped->GetGameObject()->SetActive(false);
    EXPECT_FALSE(looped->IsPlaying()) << "a disabled source stops";
    // Play starts the source again after it ran out, so the next SetClip has something to stop.
    once->SetClip(clip);
    once->Play();
    once->SetClip(AudioSynth::Sine("Other", 220.0f, 0.5f));
    EXPECT_FALSE(once->IsPlaying()) << "a new clip stops the source";
}

TEST_F(AudioWorld, SnapshotTransitionsRunOnRealTimeAndSilenceTheOutput) {
    AudioSystem& audio = Add(AudioOutput::Loopback);
    AudioSource* game = MakeSource(AudioSynth::Sine("Tone", 500.0f, 1.0f));
    game->Loop = true;
    game->Play();
    world.Frame(1.0f / 60.0f);
    const float loud = probe::Rms(audio.Render(4410), 0);
    // The later checks are fractions of this level, so they would mean nothing if the tone were
    // silent from the start.
    ASSERT_GT(loud, 0.1f);

    Time::SetTimeScale(0.0f);
    AudioMixer::FindSnapshot(SnapshotNames::Pause)->TransitionTo(0.5f);
    // Half of the 0.5 s fade has passed in real time, so the Game group stands near 0.5 while UI
    // is untouched.
    world.Simulate(0.25f);
    EXPECT_NEAR(AudioMixer::GroupVolume("Game"), 0.5f, 0.05f);
    EXPECT_FLOAT_EQ(AudioMixer::GroupVolume("UI"), 1.0f);
    // The total of 0.55 s is beyond the end of the fade, so the gain must be exactly zero and not
    // merely small.
    world.Simulate(0.3f);
    EXPECT_FLOAT_EQ(AudioMixer::OutputGain("Game"), 0.0f);
    // Drops the block in which the gain change may still be settling.
    audio.Render(1024);
    EXPECT_LT(probe::Rms(audio.Render(4410), 0), loud * 0.01f);

    game->OutputGroup = "UI";  // the interface stays audible in the pause
    world.Frame(1.0f / 60.0f);
    audio.Render(1024);
    EXPECT_GT(probe::Rms(audio.Render(4410), 0), loud * 0.9f);

    // No frame runs before the check, so the gain has to change inside this call.
    AudioMixer::FindSnapshot(SnapshotNames::Mute)->TransitionTo(0.0f);
    EXPECT_FLOAT_EQ(AudioMixer::OutputGain("UI"), 0.0f) << "a zero-time transition applies at once";
}

TEST_F(AudioWorld, DeviceOutputNeverFailsWithoutSoundHardware) {
    // Created before the system so that errors logged while opening the device are counted too.
    LogCapture log;
    AudioSystem& audio = Add(AudioOutput::Device);
    // Without a usable device the system may fall back to null output, and both results pass.
    EXPECT_TRUE(audio.Output() == AudioOutput::Device || audio.Output() == AudioOutput::Null);
    AudioSource* s = MakeSource(AudioClips::Find(ClipNames::UiClick));
    s->Play();
    world.Frame(1.0f / 60.0f);
    // A voice is in use once a frame has seen the playing source, and it must be given back when
    // the click ends.
    EXPECT_EQ(audio.VoiceCount(), 1);
    world.Simulate(0.1f);
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(audio.VoiceCount(), 0);
    // Removing a source that has already finished must not log an error either.
    Destroy(s->GetGameObject());
    world.Frame(1.0f / 60.0f);
    EXPECT_EQ(log.CountLevel(LogLevel::Error), 0);
}

TEST(AudioClips, BuiltInClipsAreRegisteredLoopableAndNormalised) {
    AudioClips::RegisterBuiltIn();
    for (const char* name : {ClipNames::EngineLoop, ClipNames::EngineLoopSport, ClipNames::SkidAsphalt,
                             ClipNames::SkidGround, ClipNames::ImpactMetal, ClipNames::ImpactBarrier,
                             ClipNames::ImpactGround, ClipNames::ImpactCar, ClipNames::Backfire, ClipNames::UiClick, ClipNames::UiShow}) {
        AudioClipPtr c = AudioClips::Find(name);
        ASSERT_TRUE(c) << name;
        float peak = 0.0f;
        for (float v : c->Samples()) peak = std::max(peak, std::fabs(v));
        EXPECT_NEAR(peak, 0.9f, 1e-3f) << name;
        EXPECT_GT(c->Length(), 0.01f) << name;
    }
    // Loops must not click at the seam: the jump from the last sample to the first is no bigger
    // than the largest step inside the clip.
    for (const char* name : {ClipNames::EngineLoop, ClipNames::EngineLoopSport, ClipNames::SkidAsphalt, ClipNames::SkidGround}) {
        const auto& s = AudioClips::Find(name)->Samples();
        float maxStep = 0.0f;
        for (size_t i = 1; i < s.size(); ++i) maxStep = std::max(maxStep, std::fabs(s[i] - s[i - 1]));
        EXPECT_LE(std::fabs(s.front() - s.back()), maxStep) << name;
    }
    // An unknown name gives an empty pointer, so callers can test the result.
    EXPECT_FALSE(AudioClips::Find("NoSuchClip"));
}

}  // namespace
