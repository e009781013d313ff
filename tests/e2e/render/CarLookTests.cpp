// Which body a car gets: the car file's "look" wins, then the car's name, and a broken look
// never fails the car.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "game/visuals/GameVisuals.h"

namespace {

TEST(CarLook, FileThenNameThenStableGuess) {
    struct Case {
        const char* car;  // the "car" object of a car file
        const char* name;
        CarBodyStyle style;
        bool spoiler;
    } cases[] = {
        {R"({"look": {"style": "pickup"}})", "Car/Coupe", CarBodyStyle::Pickup, false},
        {R"({"look": {"style": "sedan", "spoiler": true}})", "Car/X", CarBodyStyle::Sedan, true},
        {R"({"look": {"spoiler": false}})", "Car/Coupe", CarBodyStyle::Sport, false},
        {R"({})", "Car/Coupe", CarBodyStyle::Sport, true},
        {R"({})", "Car/Hatch", CarBodyStyle::Hatch, false},
        {R"({})", "Car/Rally", CarBodyStyle::Hatch, true},
        {R"({})", "Car/Muscle", CarBodyStyle::Muscle, true},
        {R"({"look": {"style": "spaceship"}})", "Car/MUSCLE_ForSelectMenu", CarBodyStyle::Muscle, true},
        {R"({"look": "sport"})", "Car/Hatch", CarBodyStyle::Hatch, false},
    };
    for (const Case& c : cases) {
        CarLook look = CarLookFromJson(nlohmann::json::parse(c.car), c.name);
        EXPECT_EQ(look.Style, c.style) << c.car << " " << c.name;
        EXPECT_EQ(look.Spoiler, c.spoiler) << c.car << " " << c.name;
    }
    // A name with no hint still gets the same body every time.
    CarLook a = CarLookFromJson(nlohmann::json::object(), "Car/Zephyr");
    CarLook b = CarLookFromJson(nlohmann::json::object(), "Car/Zephyr");
    EXPECT_EQ(a.Style, b.Style);
    EXPECT_NE(a.Style, CarBodyStyle::Pickup);
}

}  // namespace
