/*
 * Loads the root settings record on first use and reaches the topical records through it, so each
 * accessor follows whichever root is cached at the time of the call.
 */
#include "game/config/B.h"

#include "game/config/Resources.h"

namespace GameBalance {

::GameBalance::Settings* B::Settings() {
    if (!_Settings) _Settings = Ref<::GameBalance::Settings>(Resources::Load<::GameBalance::Settings>("Settings"));
    return _Settings.Get();
}

// Without a root record the accessor gives nullptr.
#define RACER_B_FIELD(Type)                           \
    ::GameBalance::Type* B::Type() {                  \
        auto* s = Settings();                         \
        return s ? s->Type() : nullptr;               \
    }
RACER_B_FIELD(GameSettings)
RACER_B_FIELD(GraphicsSettings)
RACER_B_FIELD(LayerSettings)
RACER_B_FIELD(SoundSettings)
RACER_B_FIELD(ResourcesSettings)
RACER_B_FIELD(MultiplayerSettings)
#undef RACER_B_FIELD

}  // namespace GameBalance
