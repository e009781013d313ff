// The controls page: press-to-capture, conflicts and unbound actions, reset, kept in the store.
#include <gtest/gtest.h>

#include "engine/core/PlayerPrefs.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/ScriptedInput.h"
#include "game/ui/menus/ControlsModel.h"

namespace {

// `input` is a borrowed pointer: the world owns the scripted device once it is installed, so the
// pointer is good only while the world keeps it.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        // Preferences are static and outlive the world, so they are wiped here and again in
        // TearDown; a binding kept by one test would otherwise replace the defaults the next one
        // expects.
        PlayerPrefs::DeleteAll();
        auto in = std::make_unique<ScriptedInput>();
        // Taken before the move, because `in` is null afterwards.
        input = in.get();
        Input::Install(world, std::move(in));
        input->ConnectController(0);
        world.Frame(0.02f);
    }
    void TearDown() override {
        world.DestroyAll();
        PlayerPrefs::DeleteAll();
    }
    /// Runs frames until the capture ends (at most `frames`).
    bool RunCapture(int frames = 10) {
        // The frame comes before the poll, so the poll sees the input of that frame. With the
        // default count this covers 0.2 s, and false means the capture is still open.
        for (int i = 0; i < frames; ++i) {
            world.Frame(0.02f);
            if (model.Poll()) return true;
        }
        return false;
    }
    // Rebuilds `rows` and returns a reference into it, so the next call makes an earlier reference
    // stale. An unknown action gives the first row rather than a failure.
    const ControlsModel::Row& RowOf(const std::string& action) {
        rows = model.Rows();
        for (auto& r : rows)
            if (r.Action == action) return r;
        return rows.front();
    }
    World world;
    ScriptedInput* input = nullptr;
    ControlsModel model;
    std::vector<ControlsModel::Row> rows;
};

TEST_F(Controls, APressAfterTheCaptureBeginsBindsAndIsKept) {
    input->PressKey(KeyCode::Return);  // the key that opened the capture is still held
    world.Frame(0.02f);
    ASSERT_TRUE(model.BeginCapture("Camera", 0));
    EXPECT_FALSE(RunCapture(3)) << "a key held from before never binds";
    input->ReleaseKey(KeyCode::Return);
    input->TapKey(KeyCode::V);
    ASSERT_TRUE(RunCapture());
    EXPECT_FALSE(model.LastWasRefused());
    EXPECT_EQ(RowOf("Camera").Slots[0], "V");
    // The whole action is stored: the buttons part is written too, although just slot 0 was
    // captured.
    EXPECT_EQ(PlayerPrefs::GetString("Bind.Camera"), "keys=V;buttons=X");
}

TEST_F(Controls, RestingOrNoisyAxesNeverCaptureAButtonDoes) {
    ASSERT_TRUE(model.BeginCapture("Reset", 2));
    input->SetAxis(0, ControllerAxis::LeftTrigger, 0.4f);  // a trigger resting half down
    for (int i = 0; i < 10; ++i) {
        // The stick jumps between -0.3 and 0.3, a swing of 0.6 per frame, yet stays 0.3 from the
        // centre. Neither that movement nor the trigger's steady 0.4 may end the capture.
        input->SetAxis(0, ControllerAxis::LeftX, (i % 2 ? 0.3f : -0.3f));  // a drifting stick
        world.Frame(0.02f);
        EXPECT_FALSE(model.Poll());
    }
    input->TapButton(0, ControllerButton::RightShoulder);
    ASSERT_TRUE(RunCapture());
    EXPECT_EQ(RowOf("Reset").Slots[2], "Pad RightShoulder");
}

TEST_F(Controls, AConflictIsRefusedNamingTheOtherActionAndChangesNothing) {
    ASSERT_TRUE(model.BeginCapture("Camera", 0));
    input->TapKey(KeyCode::R);  // Reset's key, both driving actions
    // True here means the capture has ended, not that it bound something, which is why the refusal
    // is asked for separately.
    ASSERT_TRUE(RunCapture());
    EXPECT_TRUE(model.LastWasRefused());
    EXPECT_NE(model.Message().find("already used by Reset car"), std::string::npos) << model.Message();
    EXPECT_EQ(RowOf("Camera").Slots[0], "C");
    EXPECT_FALSE(PlayerPrefs::HasKey("Bind.Camera"));

    // A driving key may be shared with a menu-only action: they are never active together.
    EXPECT_TRUE(model.Assign("Submit", 1, KeyCode::C, std::nullopt)) << model.Message();
    // A conflict that arrived from elsewhere (the command line) is marked on both rows.
    Input::Rebind("Labels", {{KeyCode::R}, {}});
    // Rebind does not go through the model's refusal, so both actions now hold R. The rows are
    // read again for each check and name each other.
    EXPECT_EQ(RowOf("Labels").Conflicts, std::vector<std::string>{"Reset"});
    EXPECT_EQ(RowOf("Reset").Conflicts, std::vector<std::string>{"Labels"});
}

TEST_F(Controls, EscapeCancelsClearingMarksUnboundAndResetRestoresDefaults) {
    ASSERT_TRUE(model.BeginCapture("Jump", 0));
    input->TapKey(KeyCode::Escape);
    ASSERT_TRUE(RunCapture());
    EXPECT_EQ(model.Message(), "Cancelled: nothing changed");
    EXPECT_EQ(RowOf("Jump").Slots[0], "Space");

    EXPECT_TRUE(model.Clear("Labels", 0));
    EXPECT_TRUE(RowOf("Labels").Unbound);
    EXPECT_NE(model.Message().find("unbound"), std::string::npos);
    ASSERT_TRUE(model.BeginCapture("Throttle", 0));
    // Stops five frames, or 0.1 s, short of the limit; the ten frames that follow end about five
    // frames past it, so rounding in the summed frame times cannot decide the result.
    EXPECT_FALSE(RunCapture(static_cast<int>(ControlsModel::kCaptureSeconds / 0.02) - 5));
    EXPECT_TRUE(RunCapture(10)) << "a capture without a press ends by itself";

    model.ResetToDefaults();
    EXPECT_FALSE(RowOf("Labels").Unbound);
    EXPECT_EQ(RowOf("Labels").Slots[0], "Tab");
    // Reset removes the stored entry instead of writing the defaults into it.
    EXPECT_FALSE(PlayerPrefs::HasKey("Bind.Labels"));
    for (const auto& r : model.Rows()) EXPECT_TRUE(r.Conflicts.empty()) << r.Action << " conflicts by default";
}

}  // namespace
