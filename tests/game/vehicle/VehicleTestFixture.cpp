/*
 * Gives each test a new World, default hooks and random seed 7, and clears hooks and objects
 * afterwards so that nothing carries over to the next test. Templates are registered once the
 * World exists. UseRegime only replaces a hook, so it has to run before the car is created.
 */
#include "tests/game/vehicle/VehicleTestFixture.h"

#include "engine/core/Random.h"
#include "game/config/B.h"
#include "game/config/Resources.h"
#include "game/content/CarTemplates.h"

void VehicleTest::SetUp() {
    CarHooks::Reset();
    CarHooks::InGameScene = [] { return true; };  // cars drive here without a race
    Random::InitState(7);
    world = std::make_unique<World>();
    std::string error;
    ASSERT_TRUE(RegisterCarTemplates(error)) << error;
}

void VehicleTest::TearDown() {
    world->DestroyAll();
    world.reset();
    CarHooks::Reset();
}

std::vector<std::string> VehicleTest::CarTemplates() {
    std::vector<std::string> out;
    for (auto* preset : GameBalance::Resources::FindAll<GameBalance::CarPreset>()) out.push_back(preset->CarPrefab());
    return out;
}

void VehicleTest::UseRegime(const std::string& name) {
    auto* regime = GameBalance::Resources::Load<GameBalance::RegimeSettings>(name);
    ASSERT_NE(regime, nullptr) << name;
    CarHooks::RegimeSettings = [regime] { return regime; };
}
