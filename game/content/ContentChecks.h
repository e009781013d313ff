#pragma once
// The builders' checks handed to the content loader, so that one load reports every fault of
// every file: the "car" object of each car (game::content_cars) and the "layout" object, shape
// and grid of each track (game::content_tracks). Link both libraries to use it.
#include "game/config/CarPreset.h"
#include "game/config/ContentLoader.h"
#include "game/config/TrackPreset.h"
#include "game/content/CarTemplateData.h"
#include "game/content/TrackChecks.h"

inline GameBalance::ContentChecks BuilderContentChecks() {
    GameBalance::ContentChecks checks;
    checks.car = [](const GameBalance::CarPreset& car, std::vector<std::string>& errors) {
        CarTemplateData data;
        ReadCarTemplateData(car.SourceFile(), car.TemplateData(), data, errors);
    };
    checks.track = [](const GameBalance::TrackPreset& track, std::vector<std::string>& errors) {
        CheckTrackContent(track, errors);
    };
    return checks;
}
