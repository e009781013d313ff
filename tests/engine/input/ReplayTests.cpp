/*
 * Plays timed text scripts through ScriptedInput in place of live devices. A script line holds a
 * time in seconds and a command, and the parser either takes a whole script or refuses it with a
 * file name, line number and reason. Loaded events come out as the world is stepped, with time 0
 * at the replay's first frame, so frame n carries time (n - 1)/60. The last tests install scripts
 * through the Input entry points.
 */
#include <unistd.h>

#include <fstream>

#include "InputFixture.h"

namespace {

TEST_F(InputFixture, ReplayPlaysEventsAtTheirTimes) {
    const char* text =
        "# steer right for half a second, then brake\n"
        "0     key RightArrow down\n"
        "0.5   key RightArrow up\n"
        "0.5   pad 0 connect\n"
        "0.5   pad 0 axis LeftTrigger 1   # full brake\n"
        "1.0   pad 0 button Y tap\n"
        "1.0   touch 2 began 10 20\n"
        "1.0   mouse move 5 6\n"
        "1.0   mouse button 1 down\n"
        "1.0   accelerometer yes\n"
        "1.0   accel 0.5 0 -1\n";
    std::string error;
    ASSERT_TRUE(script->LoadReplayText(text, "drive.replay", error)) << error;
    // The ten commands count. The comment line does not, and a comment after a command is cut off.
    EXPECT_EQ(script->ReplayEventCount(), 10u);

    Frames(1);  // the first frame is time 0
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::RightArrow));
    Frames(29);  // 29/60 s
    EXPECT_TRUE(Input::GetKey(KeyCode::RightArrow));
    // This is the 31st frame, at time 30/60. Three events share the time 0.5 and run in file
    // order, so the pad is connected before its trigger moves.
    Frames(1);  // 0.5 s
    EXPECT_FALSE(Input::GetKey(KeyCode::RightArrow));
    // The left trigger at 1 gives 0 - 1 on Vertical, without a ramp.
    EXPECT_FLOAT_EQ(Input::GetAxis("Vertical"), -1.0f);
    EXPECT_FALSE(script->ReplayFinished());
    Frames(30);  // 1.0 s
    EXPECT_TRUE(Input::GetButtonDown("Reset"));
    EXPECT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::MousePosition(), Vector2(5, 6));
    EXPECT_TRUE(Input::GetMouseButton(1));
    EXPECT_TRUE(Input::HasAccelerometer());
    EXPECT_EQ(Input::Acceleration(), Vector3(0.5f, 0, -1));
    // True as soon as the last event has been played, in that same frame.
    EXPECT_TRUE(script->ReplayFinished());
}

TEST_F(InputFixture, ReplayTimesCountFromItsFirstFrame) {
    Frames(100);
    std::string error;
    ASSERT_TRUE(script->LoadReplayText("0.1 key Space down\n", "late.replay", error));
    // The 100 frames before loading do not count. These six carry the times 0 to 5/60 = 0.083, and
    // the seventh reaches 6/60 = 0.1.
    Frames(6);  // 5/60 s after the first frame: not yet
    EXPECT_FALSE(Input::GetButton("Jump"));
    Frames(1);
    EXPECT_TRUE(Input::GetButton("Jump"));
}

TEST(ReplayParse, ErrorsNameFileLineAndReason) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"0 key Spaec down", "f.replay:1: unknown key \"Spaec\""},
        {"\n# c\nsoon key A down", "f.replay:3: expected a time in seconds, got \"soon\""},
        {"1 key A down\n0.5 key A up", "f.replay:2: time 0.5 is earlier than the line before"},
        {"-1 key A down", "f.replay:1: expected a time in seconds, got \"-1\""},
        {"0 key A press", "f.replay:1: expected down, up or tap, got \"press\""},
        {"0 pad x connect", "f.replay:1: expected \"pad <number> ...\""},
        {"0 pad 0 axis Wheel 1", "f.replay:1: unknown controller axis \"Wheel\""},
        {"0 pad 0 button Z down", "f.replay:1: unknown controller button \"Z\""},
        {"0 touch 1 pressed 0 0", "f.replay:1: unknown touch phase \"pressed\""},
        {"0 mouse button 4 down", "f.replay:1: mouse button must be 0, 1 or 2"},
        {"0 jump", "f.replay:1: unknown command \"jump\""},
        {"0", "f.replay:1: a command must follow the time"},
        {"0 accel 1 2", "f.replay:1: expected \"accel <x> <y> <z>\""},
    };
    for (const Case& c : cases) {
        ScriptedInput s;
        std::string error;
        // Loads one good event first. A refused script must leave that event in place, even when
        // its own first line was valid, as in the case with the times 1 and 0.5.
        ASSERT_TRUE(s.LoadReplayText("0 key A down\n", "ok", error));
        EXPECT_FALSE(s.LoadReplayText(c.text, "f.replay", error)) << c.text;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(s.ReplayEventCount(), 1u) << "a bad file must leave the loaded replay alone";
    }
}

TEST_F(InputFixture, UseScriptReplacesTheDevicesOfTheCurrentWorld) {
    auto path = folder / "run.replay";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // UseScript opens the file.
    std::ofstream(path) << "0 key W down\n";
    std::string error;
    EXPECT_FALSE(Input::UseScript((folder / "missing.replay").string(), error));
    EXPECT_EQ(error, (folder / "missing.replay").string() + ": cannot open the input script");
    // From here the world reads the script's backend. The fixture's script pointer belongs to the
    // replaced one and is not used again in this test.
    ASSERT_TRUE(Input::UseScript(path.string(), error)) << error;
    Frames(1);
    EXPECT_TRUE(Input::GetButtonDown("Throttle"));
}

TEST(ReplayInstall, InstallForAppPicksTheReplay) {
    World world;
    std::string error;
    // A script that cannot be opened makes the call fail without leaving a system in the world, so
    // the caller can still install one with a second call.
    EXPECT_FALSE(Input::InstallForApp(world, true, "/nonexistent/x.replay", error));
    EXPECT_EQ(world.GetSystem<InputSystem>(), nullptr);
    ASSERT_TRUE(Input::InstallForApp(world, true, "", error));
    ASSERT_NE(world.GetSystem<InputSystem>(), nullptr);
    // Compares the characters of the name; EXPECT_EQ on a C string would compare addresses.
    EXPECT_STREQ(world.GetSystem<InputSystem>()->Backend()->Name(), "script");
}

}  // namespace
