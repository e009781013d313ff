// racer --bind ACTION=keys=...;buttons=... and racer --list bindings: rebinding from the command
// line until the settings screen exists. Bindings are stored in the preferences store and are
// in force from the next start on (and at once for the run that sets them).
#include <cstdio>

#include "app/Modes.h"
#include "engine/input/InputBindings.h"

bool ApplyBindings(const Options& options, std::string& error) {
    if (options.bindings.empty()) return true;
    InputBindings bindings;
    bindings.Load();
    for (const std::string& entry : options.bindings) {
        size_t eq = entry.find('=');
        std::string action = entry.substr(0, eq);
        if (eq == std::string::npos || !InputBindings::IsAction(action)) {
            error = "--bind " + entry + ": unknown action '" + action + "' (see racer --list bindings)";
            return false;
        }
        InputBinding binding;
        std::string reason;
        if (!InputBindings::Decode(entry.substr(eq + 1), binding, reason)) {
            error = "--bind " + entry + ": " + reason;
            return false;
        }
        bindings.Set(action, binding);
        bindings.Store(action);
        std::printf("%s: %s\n", action.c_str(), InputBindings::Encode(binding).c_str());
    }
    return true;
}

int RunListBindings(const Options&) {
    InputBindings bindings;
    bindings.Load();
    for (const std::string& action : InputBindings::ActionNames())
        std::printf("%s\t%s\n", action.c_str(), InputBindings::Encode(*bindings.Find(action)).c_str());
    return 0;
}
