#pragma once
// A fresh World with the shipped content, the car templates and the test ground.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "game/content/CarDriveTest.h"
#include "game/vehicle/CarController.h"

class VehicleTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    /// Template names of every shipped car ("Car/<Asset>").
    static std::vector<std::string> CarTemplates();
    /// The regime record of that name (RaceRegime, DriftRegime); the car reads it at creation.
    static void UseRegime(const std::string& name);

    std::unique_ptr<World> world;
};
