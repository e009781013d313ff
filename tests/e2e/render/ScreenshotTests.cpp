// racer --screenshot through the real program, offscreen: the file is written, the process
// exits 0, and the picture is a race (sky over the road), not a black or debug frame.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/render/RenderWindow.h"

namespace {

// Returns the command's exit code, or -1 when it did not exit normally. args goes into the shell
// line unquoted, so spaces in it separate options.
int RunRacer(const std::string& args) {
    std::string cmd = std::string("SDL_VIDEODRIVER=offscreen XDG_RUNTIME_DIR=/tmp ") + RACER_BINARY_DIR +
                      "/app/racer --data-dir " + RACER_BINARY_DIR + "/screenshot-test-data --log-level error " + args +
                      " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Tries to open a small hidden window. The last setenv argument is 0, so a video driver already
// set in the environment is kept.
bool HaveGL() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("XDG_RUNTIME_DIR", "/tmp", 0);
    RenderWindow w;
    RenderWindow::Settings s;
    s.Width = 64;
    s.Height = 64;
    s.Hidden = true;
    std::string error;
    return w.Open(s, error);
}

TEST(RacerScreenshot, WritesTheRaceFrameAndExitsZero) {
    if (!HaveGL()) GTEST_SKIP() << "no GL context";
    std::string png = std::string(RACER_BINARY_DIR) + "/racer_screenshot.png";
    // A picture left by an earlier run would otherwise satisfy the checks below.
    std::remove(png.c_str());
    ASSERT_EQ(RunRacer("--race Speedway --screenshot " + png + " --after 2 --width 480 --height 270"), 0);
    int w = 0, h = 0, n = 0;
    // The 3 asks for RGB whatever the file holds, so the pixel stride below is 3 and not n.
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr) << "PNG written and readable";
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 270);
    int sky = 0, grey = 0, probes = 0;
    // Every third pixel both ways gives 160 x 90 = 14400 probes, so the limits below are 480 sky
    // and 960 asphalt hits.
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 3, ++probes) {
            const unsigned char* p = px + (static_cast<size_t>(y) * w + x) * 3;
            if (y < h / 3 && p[2] > 150 && p[2] > p[0] + 25) ++sky;
            if (y > h / 2 && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 16 && p[1] > 40 && p[1] < 140) ++grey;
        }
    stbi_image_free(px);
    EXPECT_GT(sky, probes / 30) << "sky in the top third";
    EXPECT_GT(grey, probes / 15) << "asphalt in the lower half";
}

TEST(RacerScreenshot, HeadlessRefusesAScreenshot) {
    // The refusal must be exit code 2, which also tells it apart from an abnormal end.
    EXPECT_EQ(RunRacer("--headless --race Speedway --screenshot /tmp/never.png --after 1"), 2);
}

}  // namespace
