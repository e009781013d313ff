#pragma once
// Physics layer masks: bit n set means layer n is in the mask.
#include <cstdint>

namespace MaskExtentions {

/// True when bit (layer mod 32) of the mask is set.
inline bool LayerInMask(int mask, int layer) {
    return ((static_cast<uint32_t>(mask) >> (static_cast<uint32_t>(layer) & 31u)) & 1u) != 0;
}

}  // namespace MaskExtentions
