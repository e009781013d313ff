#pragma once
// The behaviour of the online settings record: ping grades and the message shown when the
// connection is lost. The record itself (game/config/MultiplayerSettings.h) stays plain data.
#include <functional>
#include <string>

#include "engine/net/RoomTypes.h"
#include "game/config/MultiplayerSettings.h"

namespace GameBalance {

enum class PingGrade { Bad, Medium, Good, VeryGood };

/// Very good up to VeryGoodPing ms (inclusive), then good up to GoodPing, medium up to
/// MediumPing, bad above.
PingGrade GradePing(const MultiplayerSettings& settings, int roundTripMs);
/// Image name of the grade's icon.
const std::string& PingSprite(const MultiplayerSettings& settings, PingGrade grade);

/// The text shown for a disconnect cause: the record's entry, otherwise the cause's own name;
/// empty for a disconnect the game asked for.
std::string DisconnectMessage(const MultiplayerSettings& settings, net::DisconnectCause cause);

/// Tells the player why the connection was lost (see DisconnectMessage). A disconnect the game
/// asked for shows nothing and runs `onCloseAction` at once; any other shows a message box
/// with one "Close" button that runs `onCloseAction` (when set) and closes the box.
void ShowDisconnectCause(const MultiplayerSettings& settings, net::DisconnectCause cause,
                         std::function<void()> onCloseAction);

/// Maintenance: removes every empty entry of the list, then appends the record (a record
/// already in the list is appended again).
void AddAvailableTrack(MultiplayerSettings& settings, TrackPreset* track);
void AddAvailableCar(MultiplayerSettings& settings, CarPreset* car);

/// How the message is shown: the menus install their message box here (message, the caption
/// of the only button, the button's action). Without one the message goes to the log and the
/// close action runs at once, so nothing waits for a box that cannot appear.
using DisconnectMessageBox =
    std::function<void(const std::string& message, const std::string& buttonCaption, std::function<void()> onClose)>;
void SetDisconnectMessageBox(DisconnectMessageBox box);

}  // namespace GameBalance
