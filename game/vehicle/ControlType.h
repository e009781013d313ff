#pragma once
// The player's choice of on-screen control scheme, kept by the game options.
#include <cstdint>

enum class ControlType : int32_t {
    Arrows = 0,        ///< four on-screen buttons
    SteerWheel = 1,    ///< an on-screen steering wheel plus pedal buttons
    Accelerometr = 2,  ///< tilting the device plus pedal buttons
};
