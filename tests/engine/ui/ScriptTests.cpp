// Automation scripts: checked when read, run one command a frame, failures end the run.
#include "UiFixture.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiScript.h"

// Loads automation scripts from text and runs them against a live screen. LoadText refuses a bad
// script before anything runs, naming the source and line, and otherwise fills the command list. A
// loaded script is then handed to the world as a system, and stepping frames carries it forward
// until it reports that it has finished. A failing command ends the run by requesting application
// quit with a failure code, which is global state that must be reset afterwards.
TEST(UiScriptLoad, BadLinesAreNamedWithTheirReason) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"click", "s.txt:1: expected: click PATH"},
        {"\n# comment\njump A", "s.txt:3: unknown command \"jump\""},
        {"nav sideways", "s.txt:1: expected: nav up|down|left|right [COUNT]"},
        {"nav up 0", "s.txt:1: expected: nav up|down|left|right [COUNT]"},
        {"type \"unclosed", "s.txt:1: a quoted text is not closed"},
        {"wait soon", "s.txt:1: wait needs a number of seconds"},
        {"wait-open A later", "s.txt:1: the time-out is a number of seconds"},
        {"quit 300", "s.txt:1: the exit code is a number from 0 to 255"},
    };
    for (const Case& c : cases) {
        UiScript s;
        std::string error;
        EXPECT_FALSE(s.LoadText(c.text, "s.txt", error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    UiScript ok;
    std::string error;
    ASSERT_TRUE(ok.LoadText("  click Menu/Play   # go\ntype \"a \\\"b\\\"\"\n\nquit", "s.txt", error)) << error;
    ASSERT_EQ(ok.Commands().size(), 3u);
    EXPECT_EQ(ok.Commands()[1].Args[0], "a \"b\"");
    EXPECT_EQ(ok.Commands()[2].Line, 4);
}

TEST_F(UiTest, AScriptDrivesTheScreenLikeAPlayer) {
    RectTransform* menu = UiFactory::CreateElement(root, "Menu", {0, 0}, {0, 0}, {1280, 720});
    Button* play = MakeButton("Play", {100, 500}, {200, 60}, &menu->GetTransform());
    Button* quit = MakeButton("Quit", {100, 400}, {200, 60}, &menu->GetTransform());
    InputField* name = UiFactory::CreateInputField(&menu->GetTransform(), "Name", "", {0, 0}, {100, 300});
    Toggle* sound = UiFactory::CreateToggle(&menu->GetTransform(), "Sound", "Sound", {0, 0}, {100, 200});
    Text* status = UiFactory::CreateText(&menu->GetTransform(), "Status", "", 24, {0, 0}, {600, 600});
    int played = 0;
    // Each press adds 50, so "Loading: 100%" appears only once both the click and the submit have
    // arrived.
    play->OnClick += [&] { status->SetText("Loading: " + std::to_string(++played * 50) + "%"); };
    quit->OnClick += [&] { menu->GetGameObject()->SetActive(false); };

    auto runner = std::make_unique<UiScript>();
    std::string error;
    // The submit without a path presses whatever has the focus: nav down moves from Play to Quit
    // below it, and Quit hides the menu that the last two lines expect closed.
    ASSERT_TRUE(runner->LoadText(R"(wait-open Menu/Play
click Menu/Play
submit Menu/Play
wait-text "Loading: 100%" 1
type Menu/Name "Ann"
set Menu/Sound on
select Menu/Play
nav down
submit
wait-closed Menu 1
expect-closed Menu/Play
)", "menu.txt", error)) << error;
    // The world takes ownership on the next line, so a plain pointer is kept for asking about the
    // outcome.
    UiScript* s = runner.get();
    world.AddSystem(std::move(runner), UiScript::kSystemOrder);
    EXPECT_TRUE(UiDriver::RunUntil(world, [&] { return s->Finished(); }, 3.0f));
    EXPECT_FALSE(s->Failed());
    EXPECT_EQ(played, 2);
    EXPECT_EQ(name->GetText(), "Ann");
    EXPECT_TRUE(sound->IsOn());
    EXPECT_FALSE(menu->GetGameObject()->ActiveSelf());
    // A script that ends without a quit command leaves the application running.
    EXPECT_FALSE(Application::QuitRequested());
}

TEST_F(UiTest, AFailingScriptLineEndsTheRunWithItsReason) {
    MakeButton("Play", {100, 500})->SetInteractable(false);
    auto runner = std::make_unique<UiScript>();
    std::string error;
    // The quit 0 after the failing click must not run, or its exit code would hide the failure.
    ASSERT_TRUE(runner->LoadText("wait 0.1\nclick Play\nquit 0\n", "fail.txt", error)) << error;
    UiScript* s = runner.get();
    world.AddSystem(std::move(runner), UiScript::kSystemOrder);
    LogCapture log;
    UiDriver::RunUntil(world, [&] { return s->Finished(); }, 1.0f);
    EXPECT_TRUE(s->Failed());
    EXPECT_TRUE(Application::QuitRequested());
    EXPECT_EQ(Application::ExitCode(), UiScript::kFailureExitCode);
    EXPECT_TRUE(log.Has(LogLevel::Error, "ui-script: fail.txt:2: \"Play\" cannot be used now (not interactable)"));
    // The quit request outlives this test, and others check that none is pending.
    Application::ResetQuit();
}
