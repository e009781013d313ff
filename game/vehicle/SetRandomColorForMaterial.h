#pragma once
// Gives a decorative object one colour drawn from Colors at creation ("_Color" override on its
// renderer; the game's random source). Nothing happens when Colors is empty.
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Color.h"

class SetRandomColorForMaterial : public Component {
public:
    std::vector<Color> Colors;
    void Awake() override;
};
