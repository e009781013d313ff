#pragma once
// Raising notifications without caring whether anybody listens.
#include "engine/core/Action.h"

namespace ActionExtentions {

/// Raises `action` with the arguments; a notification without handlers is ignored.
template <class... Args, class... Given>
void SafeInvoke(const Action<Args...>& action, Given&&... args) {
    if (!action.Empty()) action.Invoke(std::forward<Given>(args)...);
}

/// The same for a notification that may be missing altogether.
template <class... Args, class... Given>
void SafeInvoke(const Action<Args...>* action, Given&&... args) {
    if (action) SafeInvoke(*action, std::forward<Given>(args)...);
}

}  // namespace ActionExtentions
