#pragma once
// racer --screenshots DIR: walks every menu screen through the automation driver and writes
// one PNG per screen into DIR (docs/screenshots/ is made this way by `make screenshots`). The
// tour asks for a picture by setting RequestedShot; the window loop writes it after that frame
// is drawn and clears it. The run ends with status 0 when every screen was reached.
#include <string>

class ScreenshotTour {
public:
    /// Queues the start screen and the tour; pictures go into `dir` (created when missing).
    static void Start(const std::string& dir);
    /// The file the next drawn frame should be written to ("" when none).
    static inline std::string RequestedShot;
};
