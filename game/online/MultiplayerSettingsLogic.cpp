/*
 * Turns a ping into a grade and icon, and a disconnect cause into a text and a way to show it.
 * ShowDisconnectCause takes its text from DisconnectMessage and hands it to the box set by
 * SetDisconnectMessageBox, or to the log without one.
 */
#include "game/online/MultiplayerSettingsLogic.h"

#include "engine/core/Log.h"
#include "game/config/CarPreset.h"
#include "game/config/ListPurge.h"
#include "game/config/TrackPreset.h"

namespace GameBalance {

namespace {
DisconnectMessageBox& Box() {
    // Built on first use, so a box can be installed even while other globals are still being
    // initialized.
    static DisconnectMessageBox box;
    return box;
}
}  // namespace

PingGrade GradePing(const MultiplayerSettings& s, int ms) {
    // The first limit that holds wins, so the limits must rise. With 50, 100 and 200, a ping of
    // 100 is Good and 201 is Bad.
    if (ms <= s.VeryGoodPing()) return PingGrade::VeryGood;
    if (ms <= s.GoodPing()) return PingGrade::Good;
    if (ms <= s.MediumPing()) return PingGrade::Medium;
    return PingGrade::Bad;
}

const std::string& PingSprite(const MultiplayerSettings& s, PingGrade grade) {
    switch (grade) {
        case PingGrade::VeryGood: return s.VeryGoodPingSprite();
        case PingGrade::Good: return s.GoodPingSprite();
        case PingGrade::Medium: return s.MediumPingSprite();
        case PingGrade::Bad: break;
    }
    return s.BadPingSprite();
}

std::string DisconnectMessage(const MultiplayerSettings& s, net::DisconnectCause cause) {
    if (cause == net::DisconnectCause::DisconnectByClientLogic) return {};
    const std::string name = net::DisconnectCauseName(cause);
    auto it = s.DisconnectCauseStrings.find(name);
    return it != s.DisconnectCauseStrings.end() ? it->second : name;
}

void ShowDisconnectCause(const MultiplayerSettings& s, net::DisconnectCause cause, std::function<void()> onCloseAction) {
    std::string message = DisconnectMessage(s, cause);
    // An entry with an empty text also ends here and shows nothing.
    if (message.empty()) {
        if (onCloseAction) onCloseAction();
        return;
    }
    if (Box()) {
        Box()(message, "Close", [action = std::move(onCloseAction)] {
            // Calling an empty std::function throws, hence the test.
            if (action) action();
        });
        return;
    }
    Log::Warning("{0}", message);
    if (onCloseAction) onCloseAction();
}

void AddAvailableTrack(MultiplayerSettings& s, TrackPreset* track) {
    PurgeList(s.m_AvailableTracksForMultiplayer).push_back(Ref<TrackPreset>(track));
}

void AddAvailableCar(MultiplayerSettings& s, CarPreset* car) {
    PurgeList(s.m_AvailableCarsForMultiplayer).push_back(Ref<CarPreset>(car));
}

void SetDisconnectMessageBox(DisconnectMessageBox box) { Box() = std::move(box); }

}  // namespace GameBalance
