// Start-up of the data: the settings records and every car and track (shipped, then the
// --content folders), then the templates and scene builders made from them. A broken data file
// stops the start with "<file>: <field>: <reason>": the game never runs half configured.
#include "app/Modes.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/ui/UiTheme.h"
#include "game/config/B.h"
#include "game/config/ContentLoader.h"
#include "game/config/Resources.h"
#include "game/content/CarTemplates.h"
#include "game/content/ContentChecks.h"
#include "game/content/TrackScenes.h"

bool BootContent(const Options& options, std::string& error) {
    // Loaded once, here; no lookup may fall back to a second, silent load.
    GameBalance::Resources::SetAutoLoad(false);
    const std::string dir = GameBalance::ContentDirectory();
    // Every file is read and checked, the builders' parts included, before any fault is told:
    // a modder sees all of them in one run.
    if (!GameBalance::LoadContent(dir, options.contentDirs, error, BuilderContentChecks())) return false;
    if (!B::Settings() || !B::GraphicsSettings()) {
        error = dir + ": settings: the root record \"Settings\" is missing";
        return false;
    }
    // The interface theme: colours, fonts and sizes of every screen (docs/ui.md).
    if (!UiTheme::Load(dir + "/ui/theme.json", error)) return false;
    Application::SetTargetFrameRate(B::GraphicsSettings()->TargetFPS());
    if (!RegisterCarTemplates(error)) return false;
    if (!RegisterTrackScenes(error)) return false;
    Log::Info("Content: {0} cars, {1} tracks from {2}; frame-rate target {3}",
              static_cast<int>(GameBalance::Resources::FindAll<GameBalance::CarPreset>().size()),
              static_cast<int>(B::GameSettings()->Tracks().size()), dir, Application::TargetFrameRate());
    return true;
}
