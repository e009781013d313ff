#pragma once
// Pictures made in code for the menus: regime icons, the lock and money marks, and a track's
// outline as a thumbnail. Each is RGBA8, rows top to bottom, straight alpha, drawn with 4x4
// supersampled coverage so edges stay smooth at any size. They go to the interface as
// textures (MenuTextures in MenuPictures.h); nothing here needs a GPU.
#include <string>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Vector.h"

struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<unsigned char> Pixels;  ///< Width x Height x 4

    Picture(int width, int height);
    Color At(int x, int y) const;
    /// Fraction of pixels with any opacity (tests: "something was drawn").
    float Coverage() const;
};

namespace Pictures {

/// A padlock, closed.
Picture Lock(int size);
/// A gold coin with a dollar mark.
Picture Money(int size);
/// Regime icons by the regime record's image name: "RegimeRace" (a chequered flag) and
/// "RegimeDrift" (skid marks curling behind a car). Any other name gives the race flag.
Picture Regime(const std::string& imageName, int size);
/// The outline through `points` (x right, y up, any units), fitted into the picture with a
/// margin, the start marked with a dot. Fewer than two points give an empty picture.
Picture TrackOutline(const std::vector<Vector2>& points, int width, int height, Color line, Color start);

}  // namespace Pictures
