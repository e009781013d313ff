/*
 * Checks the sounds of cars against a loopback output, so that both the state of the sources and
 * the rendered signal can be measured. One group sends collisions to the effects controller, which
 * takes emitters from a limited pool and keeps each car quiet for a while after a sound. The other
 * feeds engine and slip figures to a car's sound controller and reads back pitch, volume and clip.
 * Frames have to run between a change and a measurement, since they advance the clips, the quiet
 * time and the audio system. The last test moves the mixer between snapshots.
 */
#include "engine/audio/AudioMixer.h"
#include "game/vehicle/CarSoundController.h"
#include "game/vehicle/FXMixerControl.h"
#include "tests/game/effects/EffectsFixture.h"

namespace {

using fxtest::EffectsWorld;

// The controller exists before any car is made, so cars subscribe it themselves when they start.
class CollisionSounds : public EffectsWorld {
protected:
    void SetUp() override {
        // The base goes first: it provides the sound settings and the audio system for what
        // follows.
        EffectsWorld::SetUp();
        fx = FXRig::CreateController();
    }
    // Counts the emitters sounding now. SourceCount differs from it, as it also includes emitters
    // that have finished and wait to be reused.
    int Playing() const {
        int n = 0;
        for (AudioSource* s : fx->SoundsHolder->GetTransform().GetGameObject()->GetComponentsInChildren<AudioSource>())
            n += s->IsPlaying() ? 1 : 0;
        return n;
    }
    FXController* fx = nullptr;
};

TEST_F(CollisionSounds, PlaysTheLayersClipAtTheContactWithVolumeFromTheClosingSpeed) {
    CarController* car = MakeCar();
    Frames(1);  // the car subscribes the effects controller when it starts
    Collision hit = Hit(fxtest::kBarrierLayer, 20.0f, {3, 0, 4});
    // Goes through the car's own action, so the subscription is tested along with the sound.
    car->CollisionAction.Invoke(*car, &hit);
    ASSERT_EQ(fx->SourceCount, 1);
    AudioSource* s = fx->SoundsHolder->GetComponentInChildren<AudioSource>();
    EXPECT_EQ(s->Clip(), AudioClips::Find("ImpactBarrier"));
    EXPECT_FLOAT_EQ(s->Volume, 0.5f) << "20 m/s / CollisionSoundMultiplier 40";
    EXPECT_EQ(s->GetTransform().Position(), Vector3(3, 0, 4));
    // The audio system needs a frame to take up the source before its voices can be counted.
    Frames(1);
    EXPECT_EQ(Audio->VoiceCount(), 1);
    EXPECT_GT(probe::Rms(Audio->Render(2048), 0), 0.01f) << "the thump is heard";

    // 70 frames are about 1.17 s, longer than the quiet time of 1 s.
    Frames(70);  // past the quiet time and the clip
    // Layer 0 is the second entry of the fixture's layers and so selects the second clip. 100 m/s
    // / 40 would be 2.5 without the clamp.
    Collision hard = Hit(0, 100.0f);
    car->CollisionAction.Invoke(*car, &hard);
    EXPECT_EQ(s->Clip(), AudioClips::Find("ImpactMetal")) << "the emitter came back to the pool and is reused";
    EXPECT_FLOAT_EQ(s->Volume, 1.0f) << "volume is clamped to 1";
    EXPECT_EQ(fx->SourceCount, 1);
}

TEST_F(CollisionSounds, OneSoundPerCarWithinTheQuietTime) {
    CarController* car = MakeCar();
    CarController* other = MakeCar({10, 0, 0});
    Collision hit = Hit(0, 30.0f);  // ImpactMetal, 0.5 s
    fx->PlayCollisionSound(*car, &hit);
    // The first clip lasts 0.5 s and is still playing at this point, so a count of 1 means that no
    // second sound was added.
    Frames(18);  // 0.3 s
    fx->PlayCollisionSound(*car, &hit);
    EXPECT_EQ(fx->SourceCount, 1) << "the second collision within 1 s is silent";
    EXPECT_EQ(Playing(), 1);
    fx->PlayCollisionSound(*other, &hit);
    EXPECT_EQ(fx->SourceCount, 2) << "the quiet time is per car";
    EXPECT_EQ(Playing(), 2);
    // 18 + 43 = 61 frames since the first sound. The other car's clip began at 0.3 s and ended at
    // 0.8 s.
    Frames(43);  // 1.02 s after the first: both clips are over
    EXPECT_EQ(Playing(), 0);
    fx->PlayCollisionSound(*car, &hit);
    EXPECT_EQ(Playing(), 1) << "after the quiet time the car sounds again";
    EXPECT_EQ(fx->SourceCount, 2);
}

TEST_F(CollisionSounds, ThePoolStopsAtMaxAudioSourcesWithAWarning) {
    LogCapture log;
    std::vector<CarController*> cars;
    // One car per sound is needed, because the quiet time would swallow a second hit on the same
    // car. Eleven cars are one more than the pool has emitters.
    for (int i = 0; i < 11; ++i) cars.push_back(MakeCar({i * 5.0f, 0, 0}));
    Collision hit = Hit(fxtest::kBarrierLayer, 40.0f);
    for (int i = 0; i < 10; ++i) fx->PlayCollisionSound(*cars[i], &hit);
    Frames(1);
    EXPECT_EQ(Playing(), 10);
    EXPECT_EQ(Audio->VoiceCount(), 10);
    fx->PlayCollisionSound(*cars[10], &hit);
    EXPECT_EQ(log.Count(LogLevel::Warning, "No free SoundSources"), 1);
    EXPECT_EQ(fx->SourceCount, 10);
    EXPECT_EQ(Playing(), 10);
    EXPECT_EQ(fx->InPlayingCollissionCars.count(cars[10]->InstanceId()), 0u) << "a car that got no sound is not silenced";

    Frames(40);  // the 0.45 s barrier clip is over: the emitters are free again
    // 41 frames, about 0.68 s, have passed since the refused hit. That is less than the quiet
    // time, so the sound proves that the refusal did not start it.
    fx->PlayCollisionSound(*cars[10], &hit);
    EXPECT_EQ(Playing(), 1);
    EXPECT_EQ(fx->SourceCount, 10);
    EXPECT_EQ(log.Count(LogLevel::Warning, "No free SoundSources"), 1);
}

TEST_F(CollisionSounds, NoSoundForAResetOrACarOffScreen) {
    CarController* car = MakeCar();
    bool visible = false;
    // The hook reads the local flag at each call, so the test can switch visibility without
    // replacing the hook.
    CarHooks::IsRendererVisible = [&](GameObject&) { return visible; };
    Collision hit = Hit(0, 30.0f);
    fx->PlayCollisionSound(*car, &hit);
    // Off screen and without a record; the call below repeats it with the car visible, so that the
    // missing record alone has to keep it silent.
    fx->PlayCollisionSound(*car, nullptr);
    visible = true;
    fx->PlayCollisionSound(*car, nullptr);  // reset by trigger: no collision record
    EXPECT_EQ(fx->SourceCount, 0);
    EXPECT_TRUE(fx->InPlayingCollissionCars.empty());
    Collision seen = Hit(0, 30.0f);
    // Sounds at once because none of the ignored calls started the quiet time.
    fx->PlayCollisionSound(*car, &seen);
    EXPECT_EQ(fx->SourceCount, 1);
}

TEST_F(EffectsWorld, AControllerBuiltAfterTheCarsStillHearsEachCollisionOnce) {
    LogCapture log;
    CarController* early = MakeCar();
    Frames(1);  // started while there was no effects controller: not subscribed
    CarController* pending = MakeCar({5, 0, 0});  // starts after the controller: subscribes itself too
    FXController* fx = FXRig::CreateController();
    Frames(1);
    Collision a = Hit(0, 30.0f), b = Hit(0, 30.0f);
    early->CollisionAction.Invoke(*early, &a);
    pending->CollisionAction.Invoke(*pending, &b);
    EXPECT_EQ(fx->SourceCount, 2);
    // Lets the quiet time of both cars run out, otherwise the next hit would be dropped before it
    // reaches the pool.
    Frames(70);
    // With no emitter to be had, a hit makes no sound and starts no quiet time, so each handling
    // of it logs a warning. A car subscribed twice would log two, which the quiet time hid in the
    // first half of the test.
    fx->MaxAudioSources = 0;
    fx->FreeAudioSources.clear();
    Collision c = Hit(0, 30.0f);
    pending->CollisionAction.Invoke(*pending, &c);
    EXPECT_EQ(log.Count(LogLevel::Warning, "No free SoundSources"), 1) << "one warning per collision";
}

class CarSounds : public EffectsWorld {
protected:
    /// A car with FXRig's sound setup; the engine loop is replaced by a 200 Hz tone so that
    /// the rendered pitch can be measured.
    CarSoundController* MakeSoundCar() {
        GameObject* go = GameObject::Create("Car");
        // The object stays inactive while it is put together, so the tone and the blend are in
        // place before the components start.
        go->SetActive(false);
        go->AddComponent<Rigidbody>()->SetUseGravity(false);
        car = go->AddComponent<CarController>();
        FXRig::AttachCarEffects(*go, CarFXOptions{});
        auto* sound = go->GetComponent<CarSoundController>();
        sound->EngineSource->SetClip(AudioSynth::Sine("Tone200", 200.0f, 1.0f));
        sound->EngineSource->SpatialBlend = 0.0f;
        sound->SlipSource->SpatialBlend = 0.0f;
        go->SetActive(true);
        return sound;
    }
    // The first block is thrown away so that sound from before the last change does not enter the
    // measurement.
    float MeasuredHz() {
        Audio->Render(2048);
        return probe::Frequency(Audio->Render(22050), Audio->LoopbackRate());
    }
    CarController* car = nullptr;
};

// The pitch is rpm / MaxRPM + 0.5, applied to the 200 Hz tone: 100 Hz at rest, 200 Hz at half of
// MaxRPM and 300 Hz at MaxRPM.
TEST_F(CarSounds, EnginePitchFollowsTheRpm) {
    bool started = false;
    CarHooks::RaceIsStarted = [&] { return started; };  // before the start the throttle only revs
    CarSoundController* sound = MakeSoundCar();
    Frames(1);
    ASSERT_TRUE(sound->EngineSource->IsPlaying());
    EXPECT_FLOAT_EQ(car->EngineRPM(), 0.0f);
    EXPECT_NEAR(MeasuredHz(), 100.0f, 1.5f) << "PitchOffset 0.5 at 0 rpm";

    // The exact rpm after these eight frames is not assumed. The checks below calculate the
    // expected pitch from the value the car reports.
    for (int i = 0; i < 8; ++i) {
        car->UpdateControls(0.0f, 1.0f, false);
        Frames(1);
    }
    const float rpm = car->EngineRPM();
    ASSERT_GT(rpm, 1000.0f);
    EXPECT_FLOAT_EQ(sound->EngineSource->Pitch, rpm / car->GetMaxRPM() + 0.5f);
    EXPECT_NEAR(MeasuredHz(), 200.0f * (rpm / car->GetMaxRPM() + 0.5f), 2.0f);

    sound->SetEnabled(false);  // from here the figures are fed by hand
    sound->UpdateSounds(car->GetMaxRPM(), car->GetMaxRPM(), 0.0f, false);
    Frames(1);
    EXPECT_NEAR(MeasuredHz(), 300.0f, 3.0f) << "PitchOffset + 1 at MaxRPM";
}

TEST_F(CarSounds, SkidStartsAboveTheSlipThresholdWithTheGroundsClip) {
    CarSoundController* sound = MakeSoundCar();
    // With the engine silent, the level measured below is that of the skid alone.
    sound->EngineSource->Volume = 0.0f;
    Frames(1);
    sound->SetEnabled(false);  // the figures are fed by hand; the car has no wheels
    AudioSource& skid = *sound->SlipSource;
    // For a row that must be silent, volume, pitch and clip are not compared.
    struct Case {
        float slip;
        bool ground;
        bool plays;
        float volume, pitch;
        const char* clip;
    };
    // The expected values follow volume = slip / 2 and pitch = slip held between 0.75 and 1: slip
    // 0.16 gives 0.08 and 0.75, slip 0.9 gives 0.45 and 0.9. The rows build on each other, so the
    // clip has to change while the skid sounds, and the last row has to stop it.
    const Case cases[] = {
        {0.15f, false, false, 0.0f, 0.0f, nullptr},  // at the threshold: silent
        {0.16f, false, true, 0.08f, 0.75f, "SkidAsphalt"},
        {0.9f, false, true, 0.45f, 0.9f, "SkidAsphalt"},
        {1.0f, true, true, 0.5f, 1.0f, "SkidGround"},
        {2.0f, false, true, 1.0f, 1.0f, "SkidAsphalt"},  // volume grows past MaxSlipForSound
        {0.05f, false, false, 0.0f, 0.0f, nullptr},
    };
    for (const Case& c : cases) {
        sound->UpdateSounds(1000.0f, 7000.0f, c.slip, c.ground);
        world.Frame(1.0f / 60.0f);
        EXPECT_EQ(skid.IsPlaying(), c.plays) << "slip " << c.slip;
        float rms = probe::Rms(Audio->Render(4096), 0);
        // Leaves before the clip is looked up, as the name is null in these rows.
        if (!c.plays) {
            EXPECT_LT(rms, 1e-4f) << "slip " << c.slip;
            continue;
        }
        EXPECT_GT(rms, 0.005f) << "slip " << c.slip;
        EXPECT_NEAR(skid.Volume, c.volume, 1e-5f) << "slip " << c.slip;
        EXPECT_NEAR(skid.Pitch, c.pitch, 1e-5f) << "slip " << c.slip;
        EXPECT_EQ(skid.Clip(), AudioClips::Find(c.clip)) << "slip " << c.slip;
    }

    // Back on the car's own figures: a car at rest does not skid.
    sound->UpdateSounds(1000.0f, 7000.0f, 0.5f, false);
    // The skid was just started by hand with slip 0.5. Once enabled, the component has to stop it
    // from the car's own slip.
    sound->SetEnabled(true);
    Frames(2);
    EXPECT_FALSE(skid.IsPlaying());
}

TEST_F(CarSounds, BackfireBangsOverTheEngineAndFlamesTheExhausts) {
    GameObject* go = GameObject::Create("Car");
    go->SetActive(false);
    go->AddComponent<Rigidbody>()->SetUseGravity(false);
    car = go->AddComponent<CarController>();
    // The exhausts are added before the effects are attached, which is why this test builds its
    // car itself instead of using MakeSoundCar.
    for (float x : {-0.4f, 0.4f}) {
        GameObject* e = GameObject::Create("Exhaust", &go->GetTransform());
        e->GetTransform().SetLocalPosition({x, 0.3f, -2.0f});
        car->ExhaustPoints.push_back(e);
    }
    FXRig::AttachCarEffects(*go, CarFXOptions{});
    go->SetActive(true);
    Frames(1);
    auto* sound = go->GetComponent<CarSoundController>();
    car->BackFireAction.Invoke();
    // The bang is a one-shot on the engine's source, beside its main clip, so it does not replace
    // the loop.
    ASSERT_EQ(sound->EngineSource->OneShots().size(), 1u);
    EXPECT_EQ(sound->EngineSource->OneShots()[0].clip, AudioClips::Find("Backfire"));
    EXPECT_TRUE(sound->EngineSource->MainPlaying()) << "the engine loop goes on";
    auto flames = go->GetComponentsInChildren<ParticleSystem>();
    ASSERT_EQ(flames.size(), 2u);
    for (ParticleSystem* p : flames) {
        EXPECT_EQ(p->ParticleCount(), 2);
        // Turns the flame's local up axis into world space. It has to point to -z, the side of the
        // car where the exhausts sit.
        EXPECT_LT((p->GetTransform().Rotation() * Vector3::Up()).z, -0.99f) << "flames leave backwards";
    }
    Frames(1);
    // One voice for the engine loop and one for the bang.
    EXPECT_EQ(Audio->VoiceCount(), 2);
}

TEST_F(CarSounds, OutsideARaceSceneTheSoundsStopAndSwitchOff) {
    // Replaces the fixture's hook before the car is made, so the sounds never see a race scene.
    CarHooks::InGameScene = [] { return false; };
    CarSoundController* sound = MakeSoundCar();
    Frames(2);
    EXPECT_FALSE(sound->Enabled());
    EXPECT_FALSE(sound->EngineSource->IsPlaying());
    EXPECT_EQ(Audio->VoiceCount(), 0);
    // The action is fired after the component has switched itself off and must have no effect on
    // the source.
    car->BackFireAction.Invoke();
    EXPECT_TRUE(sound->EngineSource->OneShots().empty());
}

TEST_F(EffectsWorld, OptionsMoveTheMixerBySnapshotName) {
    LogCapture log;
    FXMixerControl::Install();
    IMixerControl::RequestSnapshot("Mute", 0.5f);
    EXPECT_EQ(AudioMixer::Target()->Name(), "Mute");
    // With the time scale at 0, the fade of 0.5 s has to finish within the 0.6 s simulated here,
    // as it would in a paused game.
    Time::SetTimeScale(0.0f);
    world.Simulate(0.6f);
    EXPECT_FLOAT_EQ(AudioMixer::OutputGain("UI"), 0.0f);
    // An unknown name logs a warning and leaves the current target as it was.
    IMixerControl::RequestSnapshot("NoSuchSnapshot", 0.5f);
    EXPECT_EQ(AudioMixer::Target()->Name(), "Mute");
    EXPECT_EQ(log.Count(LogLevel::Warning, "Mixer snapshot 'NoSuchSnapshot' not found"), 1);
    // The mixer control is process-wide and the fixture does not remove it, so the test does.
    IMixerControl::Set(nullptr);
}

}  // namespace
