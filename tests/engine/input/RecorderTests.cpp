/*
 * Records scripted device events to a file during a live run, plays the file back in a second
 * world and compares what the game can read. Snapshot turns the state of one frame into text, so
 * two runs match when their strings match. Both runs start at the first frame of their world and
 * step the same number of frames, which is what lines the events up.
 */
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "InputFixture.h"
#include "engine/input/InputRecorder.h"

namespace {

// What the game can read of one frame, to compare a live run with its replay.
std::string Snapshot() {
    std::ostringstream s;
    s << Input::GetAxis("Horizontal") << ' ' << Input::GetAxis("Vertical");
    // Walks the engine's own list of actions, so a newly added action is compared without a change
    // here. Each one adds three digits: held, down and up.
    for (const auto& a : InputBindings::ActionNames())
        s << ' ' << Input::GetButton(a) << Input::GetButtonDown(a) << Input::GetButtonUp(a);
    s << " pads " << Input::ControllerCount() << ' ' << Input::GetControllerAxis(ControllerAxis::LeftX);
    s << " mouse " << Input::MousePosition().x << ',' << Input::MousePosition().y << Input::GetMouseButton(0);
    for (int i = 0; i < Input::TouchCount(); ++i) {
        Touch t = Input::GetTouch(i);
        s << " touch " << t.fingerId << ':' << static_cast<int>(t.phase) << '@' << t.position.x << ',' << t.position.y;
    }
    s << " accel " << Input::HasAccelerometer() << Input::Acceleration().x;
    return s.str();
}

TEST_F(InputFixture, RecordingReplaysToTheSameFrames) {
    auto path = folder / "recorded.replay";
    std::string error;
    // Recording starts before the first frame, so the times in the file count from the same point
    // as the replay's.
    ASSERT_TRUE(Input::RecordTo(path.string(), error)) << error;

    // A drive: every kind of event, some of them within one frame.
    std::vector<std::function<void()>> frames = {
        [&] { script->PressKey(KeyCode::W); script->ConnectController(3); },
        [&] { script->SetAxis(3, ControllerAxis::LeftX, -0.75f); script->TapKey(KeyCode::R); },
        [&] { script->PressButton(3, ControllerButton::A); script->TouchEvent(1, TouchPhase::Began, {5, 6}); },
        [&] { script->TouchEvent(1, TouchPhase::Moved, {7, 8}); script->MoveMouse({100, 50}); script->PressMouse(0); },
        [&] { script->TouchEvent(1, TouchPhase::Ended, {7, 8}); script->SetHasAccelerometer(true); script->SetAcceleration({0.5f, 0, -1}); },
        [&] { script->ReleaseKey(KeyCode::W); script->ReleaseButton(3, ControllerButton::A); script->TouchEvent(2, TouchPhase::Began, {1, 1}); script->TouchEvent(2, TouchPhase::Ended, {1, 1}); },
        [&] { script->DisconnectController(3); script->ReleaseMouse(0); },
        [] {},
    };
    // Each snapshot shows the fifth frame of its step. By then a ramping axis has had five frames
    // to move, so an event replayed a frame early or late shows up as a different number.
    std::vector<std::string> live;
    for (auto& f : frames) {
        f();
        Frames(5);  // the event frame and four quiet ones
        live.push_back(Snapshot());
    }

    // The file is read while the recording world still exists, so the lines must have reached the
    // disk during the run. A tap, or a touch that begins and ends within one frame, is over before
    // the snapshot is taken; these two searches show that it was recorded.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("key R tap"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("touch 2 began 1 1"), std::string::npos) << text.str();

    // Destroys the backend that script points to. The lambdas in frames use that pointer and must
    // not be called from here on; the loop below needs just their number.
    world.reset();
    world = std::make_unique<World>();
    auto replay = std::make_unique<ScriptedInput>();
    ASSERT_TRUE(replay->LoadReplay(path.string(), error)) << error;
    Input::Install(*world, std::move(replay));
    for (size_t i = 0; i < frames.size(); ++i) {
        Frames(5);
        EXPECT_EQ(Snapshot(), live[i]) << "after event frame " << i;
    }
}

TEST_F(InputFixture, RecordingNeedsAWritableFile) {
    std::string error;
    // The parent folders do not exist, so opening the file fails. The error starts with the path
    // and then gives the reason.
    EXPECT_FALSE(Input::RecordTo((folder / "no" / "such" / "dir.replay").string(), error));
    EXPECT_EQ(error, (folder / "no" / "such" / "dir.replay").string() + ": cannot write the input recording");
    script->TapKey(KeyCode::Space);  // the devices are still read
    Frames(1);
    EXPECT_TRUE(Input::GetButtonDown("Jump"));
}

}  // namespace
