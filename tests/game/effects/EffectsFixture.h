#pragma once
// A world with the loopback audio output, hand-made sound and layer settings, an effects
// controller from FXRig and cars made of a Rigidbody and a CarController (no wheels: the
// tests that need slip feed it to the sound controller directly).
#include <gtest/gtest.h>

#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "game/config/B.h"
#include "game/config/Resources.h"
#include "game/vehicle/CarController.h"
#include "game/vehicle/FXController.h"
#include "game/vehicle/FXRig.h"
#include "tests/engine/audio/LoopbackProbe.h"

namespace fxtest {

inline constexpr int kBarrierLayer = 11;
inline constexpr int kDirtLayer = 9;

class EffectsWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() { probe::UseNullDriver(); }

    void SetUp() override {
        using namespace GameBalance;
        CarHooks::Reset();
        CarHooks::InGameScene = [] { return true; };  // cars drive here without a race
        AudioMixer::Reset();
        Random::InitState(7);
        Resources::SetAutoLoad(false);
        Resources::UnloadAll();
        SoundSettings::ResetCollisionsSounds();
        auto* sound = Resources::Add(std::make_unique<SoundSettings>("SoundSettings"));
        sound->m_AsphaltSlip = "SkidAsphalt";
        sound->m_GroundSlip = "SkidGround";
        sound->m_Layers = {Layer{kBarrierLayer}, Layer{0}};
        sound->m_AudioClips = {"ImpactBarrier", "ImpactMetal"};
        auto* layers = Resources::Add(std::make_unique<LayerSettings>("LayerSettings"));
        layers->m_BrakingGroundMask = 1 << kDirtLayer;
        auto* root = Resources::Add(std::make_unique<Settings>("Settings"));
        root->m_SoundSettings = sound;
        root->m_LayerSettings = layers;
        auto audio = std::make_unique<AudioSystem>(AudioOutput::Loopback);
        Audio = audio.get();
        world.AddSystem(std::move(audio), 100);
    }
    void TearDown() override {
        world.DestroyAll();
        CarHooks::Reset();
        GameBalance::Resources::UnloadAll();
        GameBalance::SoundSettings::ResetCollisionsSounds();
        GameBalance::Resources::SetAutoLoad(true);
        Time::SetTimeScale(1.0f);
    }

    /// A car without wheels, floating (no gravity), at `position`.
    CarController* MakeCar(const Vector3& position = {}, const std::string& name = "Car") {
        GameObject* go = GameObject::Create(name);
        go->SetActive(false);
        go->GetTransform().SetPosition(position);
        auto* rb = go->AddComponent<Rigidbody>();
        rb->SetUseGravity(false);
        auto* car = go->AddComponent<CarController>();
        go->SetActive(true);
        return car;
    }
    /// A collision of `car` against an object on `layer` at `closingSpeed` m/s.
    Collision Hit(int layer, float closingSpeed, const Vector3& at = {}) {
        GameObject* other = GameObject::Create("Obstacle");
        other->SetLayer(layer);
        Collision c;
        c.gameObject = other;
        c.relativeVelocity = {0, 0, -closingSpeed};
        ContactPoint p;
        p.point = at;
        c.contacts.push_back(p);
        return c;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world.Frame(1.0f / 60.0f);
    }

    World world;
    AudioSystem* Audio = nullptr;
};

}  // namespace fxtest
