#pragma once
#include <cstdint>

/// Which wheels the engine drives. Stored as a 32-bit signed value in car data.
enum class DriveType : int32_t {
    AWD = 0,  ///< all four wheels
    FWD = 1,  ///< front wheels (indices 0, 1)
    RWD = 2,  ///< rear wheels (indices 2, 3)
};

/// "AWD" / "FWD" / "RWD"; false for any other text.
bool ParseDriveType(const char* text, DriveType& out);
const char* DriveTypeName(DriveType type);
