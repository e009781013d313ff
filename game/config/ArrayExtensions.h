#pragma once
// Random choice and bounds-checked access on lists. The "empty value" is T{}: an empty Ref, a
// null pointer, an all-zero value.
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Random.h"

namespace ArrayExtensions {

/// An entry drawn uniformly with the game's random source; on an empty or missing list logs
/// "List is null or empty" and returns T{}.
template <class T>
T RandomChoice(const std::vector<T>* list) {
    if (!list || list->empty()) {
        Log::Error("List is null or empty");
        return T{};
    }
    return (*list)[static_cast<size_t>(Random::Range(0, static_cast<int>(list->size())))];
}
template <class T>
T RandomChoice(const std::vector<T>& list) { return RandomChoice(&list); }

/// array[index] when the array exists and 0 <= index < size, else T{}.
template <class T>
T GetSafe(const std::vector<T>* array, int index) {
    if (!array || index < 0 || index >= static_cast<int>(array->size())) return T{};
    return (*array)[static_cast<size_t>(index)];
}
template <class T>
T GetSafe(const std::vector<T>& array, int index) { return GetSafe(&array, index); }

}  // namespace ArrayExtensions
