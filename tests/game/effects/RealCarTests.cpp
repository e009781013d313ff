// The effects on the shipped cars, driven on the test ground with real wheel slip and contacts.
#include <gtest/gtest.h>

#include "engine/audio/AudioSystem.h"
#include "engine/core/Random.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/ParticleSystem.h"
#include "game/config/B.h"
#include "game/config/Resources.h"
#include "game/content/CarDriveTest.h"
#include "game/content/CarTemplates.h"
#include "game/content/CarTestGround.h"
#include "game/vehicle/CarSoundController.h"
#include "game/vehicle/FXController.h"
#include "game/vehicle/FXRig.h"

namespace {

// The world is held by pointer so that SetUp can build it after the hooks are reset, and TearDown
// can end it before they are reset again. Tests call Drive first, since it sets fx.
class RealCarEffects : public ::testing::Test {
protected:
    void SetUp() override {
        CarHooks::Reset();
        CarHooks::InGameScene = [] { return true; };  // cars drive here without a race
        Random::InitState(7);
        world = std::make_unique<World>();
        std::string error;
        ASSERT_TRUE(RegisterCarTemplates(error)) << error;
        world->AddSystem(std::make_unique<AudioSystem>(AudioOutput::Null), 100);
        auto* drift = GameBalance::Resources::Load<GameBalance::RegimeSettings>("DriftRegime");
        ASSERT_NE(drift, nullptr);
        // The hook keeps a plain pointer to the loaded regime, and TearDown drops the hook again.
        CarHooks::RegimeSettings = [drift] { return drift; };
    }
    /// Loads the test ground with the first shipped car at `at`, then the effects controller
    /// (the load replaces the scene) and the car's effects.
    std::unique_ptr<CarTestDrive> Drive(const Vector3& at) {
        auto d = std::make_unique<CarTestDrive>(*world, FirstCar(), at);
        fx = FXRig::CreateController();
        FXRig::AttachCarEffects(*d->Car().GetGameObject(), CarFXOptions{});
        return d;
    }
    void TearDown() override {
        world->DestroyAll();
        world.reset();
        CarHooks::Reset();
    }
    // Needs the car presets to be registered, so it can be called once SetUp has run. It returns
    // the prefab name of the first preset found.
    static std::string FirstCar() { return GameBalance::Resources::FindAll<GameBalance::CarPreset>().front()->CarPrefab(); }
    // Trails in use hang under the car's wheels; the free ones wait under the holder.
    static int TrailsOut(CarController& car) {
        return static_cast<int>(car.GetGameObject()->GetComponentsInChildren<TrailRenderer>().size());
    }

    std::unique_ptr<World> world;
    FXController* fx = nullptr;
};

// Runs in three phases: speeding up on a straight, a slide with full steering, half throttle and
// hand brake, then braking to a stop and waiting until the trails have faded.
TEST_F(RealCarEffects, ASlideSkidsSmokesAndLeavesTrailsThatComeBack) {
    auto drive = Drive({0, 0, 2000});
    CarTestDrive& d = *drive;
    auto* sound = d.Car().GetGameObject()->GetComponent<CarSoundController>();
    AudioSource& skid = *sound->SlipSource;
    d.Settle();
    d.SetControls(0, 1, false);
    // The condition keeps the run going, so it ends at 70 km/h or after 800 steps at the latest.
    d.Run(800, [&] { return d.Car().SpeedInHour() < 70.0f; });
    d.SetControls(1, 0.5f, true);
    int skidFrames = 0, mismatches = 0, trailsSeen = 0;
    // The callback samples after each step, because a sound that starts late or stops early would
    // not show in the state at the end. It returns true to use all 100 steps.
    d.Run(100, [&] {
        bool slipping = d.Car().CurrentMaxSlip() > sound->MinSlipSound;
        skidFrames += skid.IsPlaying() ? 1 : 0;
        mismatches += skid.IsPlaying() != slipping ? 1 : 0;
        // The highest count is kept, as trails can go back to the pool during the slide.
        trailsSeen = std::max(trailsSeen, TrailsOut(d.Car()));
        return true;
    });
    EXPECT_GT(skidFrames, 20);
    EXPECT_EQ(mismatches, 0) << "the skid sounds exactly while the slip is above MinSlipSound";
    EXPECT_EQ(skid.Clip(), AudioClips::Find(B::SoundSettings()->AsphaltSlip()));
    EXPECT_GT(fx->AsphaltSmokeParticles->ParticleCount(), 0);
    EXPECT_EQ(fx->GroundSmokeParticles->ParticleCount(), 0);
    EXPECT_GE(trailsSeen, 1);

    d.SetControls(0, -1, false);
    d.Run(600, [&] { return d.Car().CurrentSpeed() > 0.2f; });
    d.Run(10);
    EXPECT_FALSE(skid.IsPlaying());
    // The number of trails is taken before the wait, so that the free list can be compared with it
    // once the fade is over.
    const int trails = fx->TrailsHolder->GetTransform().ChildCount();
    // 6.5 s in steps of 0.02 s are 325 steps.
    d.Run(static_cast<int>(6.5f / 0.02f));  // the trails' fade time
    EXPECT_EQ(static_cast<int>(fx->FreeTrails.size()), trails) << "every trail is back in the pool";
}

TEST_F(RealCarEffects, SlidingOnBrakingGroundUsesTheGroundSkidAndDust) {
    // Starts in the lane of the braking patch but well before it, so the car has speed when the
    // slide begins at z = 20.
    auto drive = Drive({CarTestGround::BrakingPatchX, 0, -150});
    CarTestDrive& d = *drive;
    auto* sound = d.Car().GetGameObject()->GetComponent<CarSoundController>();
    d.Settle();
    d.SetControls(0, 1, false);
    d.Run(1500, [&] { return d.Car().GetTransform().Position().z < 20.0f; });
    d.SetControls(1, 0.5f, true);
    bool groundSkid = false;
    d.Run(60, [&] {
        // Latches on the first step in which the ground clip plays. The clip has to be compared as
        // well, because the same source also plays the asphalt skid.
        groundSkid = groundSkid || (sound->SlipSource->IsPlaying() &&
                                    sound->SlipSource->Clip() == AudioClips::Find(B::SoundSettings()->GroundSlip()));
        return true;
    });
    EXPECT_TRUE(groundSkid);
    EXPECT_GT(fx->GroundSmokeParticles->ParticleCount(), 0);
}

TEST_F(RealCarEffects, HittingTheWallThumpsOnceWithTheWallsClip) {
    // The car starts 40 m from the wall. At 20 m/s that takes at most about 2 s, or 100 steps of
    // 0.02 s, which leaves part of the 150 steps for bouncing and touching again.
    auto drive = Drive({250, 0, CarTestGround::WallFaceZ - 40});
    CarTestDrive& d = *drive;
    std::vector<Collision> hits;
    d.Car().CollisionAction.Add([&](CarController&, const Collision* c) {
        // The records are copied because they are read after the run. A null record carries no
        // collision and is skipped.
        if (c) hits.push_back(*c);
    });
    d.Settle();
    // Set after settling, so the car meets the wall standing on its wheels.
    d.Car().RB()->SetVelocity({0, 0, 20.0f});
    d.Run(150);
    ASSERT_FALSE(hits.empty());
    ASSERT_EQ(fx->SourceCount, 1) << "one sound however often the car touched the wall in a second";
    AudioSource* s = fx->SoundsHolder->GetComponentInChildren<AudioSource>();
    const Collision& first = hits.front();
    // A contact without an object counts as layer 0.
    int layer = first.gameObject ? first.gameObject->Layer() : 0;
    EXPECT_EQ(s->Clip(), AudioClips::Find(B::SoundSettings()->GetAudioClipCollision(layer)));
    // The expected volume comes from the recorded first hit, because the real closing speed
    // differs a little from 20 m/s. With a multiplier of 40, for example, 18 m/s would give 0.45.
    EXPECT_NEAR(s->Volume, std::min(1.0f, first.relativeVelocity.Magnitude() / B::SoundSettings()->CollisionSoundMultiplier()), 1e-4f);
    EXPECT_GT(s->Volume, 0.2f);
}

}  // namespace
