// Drawing: the draw lists are built without GL (headless and benchmarks), and through the
// OpenGL back end offscreen the picture shows the widgets and the focus ring.
#include <cstdlib>

#include "UiFixture.h"
#include "engine/render/GLBackend.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/RenderWindow.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiImGui.h"
#include "engine/ui/UiSystem.h"
#include <imgui.h>

namespace {

void BuildTestScreen(Transform* root) {
    const UiTheme& theme = UiTheme::Current();
    Image* bg = UiFactory::CreateImage(root, "Background", theme.Background);
    bg->Rect()->Stretch();
    Image* panel = UiFactory::CreatePanel(root, "Panel", {0.5f, 0.5f}, {0, 0}, {560, 520});
    Transform* p = &panel->GetTransform();
    UiFactory::CreateText(p, "Title", "Interface test", theme.FontTitle, {0.5f, 1}, {0, -24}, {520, 60})
        ->Style = FontStyle::Bold;
    const char* names[] = {"Play", "Settings with a long caption", "Quit"};
    for (int i = 0; i < 3; ++i)
        UiFactory::CreateButton(p, names[i], names[i], {0.5f, 1}, {0, -120.0f - i * 76.0f}, {360, 60});
    Image* bar = UiFactory::CreateImage(p, "Bar", theme.Accent, {0.5f, 0}, {0, 40}, {400, 24});
    bar->Type = Image::ImageType::Filled;
    bar->FillAmount = 0.6f;
    Image* ring = UiFactory::CreateImage(p, "Ring", theme.Good, {1, 0}, {-40, 40}, {48, 48});
    ring->ImageShape = Image::Shape::Circle;
    ring->Type = Image::ImageType::Filled;
    ring->Method = Image::FillMethod::Radial360;
    ring->FillAmount = 0.7f;
    UiFactory::CreateText(p, "Accents", "Ünïcödé €  ← → ✓", theme.FontNormal, {0.5f, 0}, {0, 90}, {520, 36});
}

struct Pixel {
    int r, g, b;
};

}  // namespace

TEST_F(UiTest, DrawListsAreBuiltWithoutAWindow) {
    BuildTestScreen(root);
    Frame();
    UiSystem& ui = UiSystem::Install(world);
    const UiFrameStats& s = ui.BuildDrawLists();
    EXPECT_EQ(s.Canvases, 1);
    EXPECT_GE(s.Graphics, 12);
    EXPECT_GT(s.Vertices, 500);
    EXPECT_FALSE(ui.Drawing());
    // Hidden elements are laid out no more and cost nothing.
    UiDriver::Find("Panel")->SetActive(false);
    EXPECT_LT(ui.BuildDrawLists().Graphics, 3);

    // A big window with the largest text setting bakes a font big enough for its titles,
    // and text is measured the same as before.
    const float width = UiFonts::LineWidth("Interface test", 48, FontStyle::Bold);
    Screen::SetSize(1920, 1080);
    UiTheme::SetTextScale(1.5f);
    UiDriver::Find("Panel")->SetActive(true);  // its title: 48 units at 1.5 x 1.5 = 108 px
    ui.BuildDrawLists();
    ui.BuildDrawLists();  // the frame after the biggest text was seen
    EXPECT_GE(UiImGui::FontFor(FontStyle::Bold, 108)->FontSize, 108.0f);
    EXPECT_EQ(UiFonts::LineWidth("Interface test", 48, FontStyle::Bold), width);
    UiTheme::SetTextScale(1.0f);
}

/// An offscreen window with the renderer and the interface drawing (skipped without GL).
class UiGLTest : public UiTest {
protected:
    void Open(int w, int h) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("XDG_RUNTIME_DIR", "/tmp", 0);
        RenderWindow::Settings ws;
        ws.Width = w;
        ws.Height = h;
        ws.Hidden = true;
        ws.VSync = false;
        std::string error;
        if (!window.Open(ws, error)) GTEST_SKIP() << "no GL context: " << error;
        auto backend = CreateGLBackend(error);
        if (!backend) GTEST_SKIP() << "no GL 3.3 backend: " << error;
        Screen::SetSize(w, h);
        renderer = std::make_unique<RenderSystem>(std::move(backend));
        world.AddSystem(renderer.get(), RenderSystem::kSystemOrder);
        GameObject::Create("Camera")->AddComponent<Camera>();
        ui = &UiSystem::Install(world, renderer.get());
        ASSERT_TRUE(ui->Drawing());
    }
    void TearDown() override {
        if (renderer) {
            world.RemoveSystem(renderer.get());
            ui->Shutdown();
        }
        UiTest::TearDown();
        renderer.reset();
    }
    void Save(const std::string& name) {
        std::string error;
        ASSERT_TRUE(renderer->Backend().ReadPixels(px, w, h));
        ASSERT_TRUE(WritePng(std::string(RACER_BINARY_DIR) + "/" + name, px, w, h, error)) << error;
    }
    RenderWindow window;
    std::unique_ptr<RenderSystem> renderer;
    UiSystem* ui = nullptr;
    std::vector<unsigned char> px;
    int w = 0, h = 0;
};

TEST_F(UiGLTest, OffscreenPictureShowsWidgetsAndTheFocusRing) {
    Open(1280, 720);
    if (IsSkipped()) return;
    std::string error;
    BuildTestScreen(root);
    Frame(2);
    input->TapKey(KeyCode::DownArrow);  // focus to the second button
    Frame(20);

    Save("ui-test-canvas.png");
    auto at = [&](Vector2 p) {  // p in screen pixels, y up
        size_t i = (static_cast<size_t>(h - 1 - static_cast<int>(p.y)) * w + static_cast<int>(p.x)) * 4;
        return Pixel{px[i], px[i + 1], px[i + 2]};
    };
    const UiTheme& theme = UiTheme::Current();
    auto near = [](Pixel p, Color c) {
        return std::abs(p.r - static_cast<int>(c.r * 255)) < 12 && std::abs(p.g - static_cast<int>(c.g * 255)) < 12 &&
               std::abs(p.b - static_cast<int>(c.b * 255)) < 12;
    };
    // The background fills the corner; the panel is behind the bar's empty part.
    EXPECT_TRUE(near(at({5, 5}), theme.Background));
    // The focus ring sits just outside the focused button, in the focus colour.
    Button* focused = dynamic_cast<Button*>(Events().CurrentSelected());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->GetGameObject()->Name(), "Settings with a long caption");
    const UiRect r = focused->Rect()->ScreenRect();
    const float ringMid = theme.FocusGap + theme.FocusWidth * 0.5f;
    EXPECT_TRUE(near(at({r.Center().x, r.yMax() + ringMid}), theme.FocusColor));
    // The bar is filled 60 % from the left.
    const UiRect bar = UiDriver::Find("Panel/Bar")->GetComponent<RectTransform>()->ScreenRect();
    EXPECT_TRUE(near(at({bar.x + bar.width * 0.3f, bar.Center().y}), theme.Accent));
    EXPECT_FALSE(near(at({bar.x + bar.width * 0.9f, bar.Center().y}), theme.Accent));
    // The long caption was shrunk to fit its button.
    EXPECT_TRUE(UiFactory::ButtonCaption(focused)->Fits());
}

// Every widget at once, on a phone-sized landscape screen with the largest text setting: the
// pictures ui-gallery*.png are for looking at (text fits, nothing overlaps, focus visible).
TEST_F(UiGLTest, WidgetGalleryAtPhoneSizeAndLargeText) {
    Open(960, 540);
    if (IsSkipped()) return;
    const UiTheme& t = UiTheme::Current();
    UiTheme::SetTextScale(1.5f);
    UiFactory::CreateImage(root, "Backdrop", t.Background)->Rect()->Stretch();
    Image* panel = UiFactory::CreatePanel(root, "Panel", {0.5f, 0.5f}, {}, {1200, 680});
    Transform* p = &panel->GetTransform();
    UiFactory::CreateText(p, "Title", "Settings", t.FontTitle, {0.5f, 1}, {0, -16}, {600, 90})->Style = FontStyle::Bold;
    Toggle* mute = UiFactory::CreateToggle(p, "Mute", "Mute sound", {0, 1}, {60, -130}, {480, 56});
    mute->GetComponent<RectTransform>()->Pivot = {0, 1};
    mute->SetIsOn(true);
    Toggle* ai = UiFactory::CreateToggle(p, "AI", "Computer cars", {0, 1}, {60, -200}, {480, 56});
    ai->GetComponent<RectTransform>()->Pivot = {0, 1};
    Slider* volume = UiFactory::CreateSlider(p, "Volume", 0, 100, {0, 1}, {60, -290}, {480, 48});
    volume->GetComponent<RectTransform>()->Pivot = {0, 1};
    volume->SetValue(70);
    InputField* nick = UiFactory::CreateInputField(p, "Nick", "Your nickname", {0, 1}, {60, -370}, {480, 60});
    nick->GetComponent<RectTransform>()->Pivot = {0, 1};
    InputField* empty = UiFactory::CreateInputField(p, "Empty", "Your nickname", {0, 1}, {60, -450}, {480, 60});
    empty->GetComponent<RectTransform>()->Pivot = {0, 1};
    Dropdown* quality = UiFactory::CreateDropdown(p, "Quality", {"Low", "Medium", "High"}, {1, 1}, {-60, -130}, {480, 60});
    quality->GetComponent<RectTransform>()->Pivot = {1, 1};
    ScrollRect* list = UiFactory::CreateScrollList(p, "List", {1, 1}, {-60, -210}, {480, 300});
    list->GetComponent<RectTransform>()->Pivot = {1, 1};
    for (int i = 0; i < 12; ++i)
        UiFactory::CreateButton(&list->Content->GetTransform(), "Track " + std::to_string(i), "Track number " + std::to_string(i + 1),
                                {}, {}, {480, 60});
    Button* back = UiFactory::CreateButton(p, "Back", "Back", {0.5f, 0}, {0, 40}, {300, 64});
    (void)back;
    Frame(2);
    std::string error;
    ASSERT_TRUE(UiDriver::Type("Panel/Nick", "Zoë Żółć", error)) << error;
    ASSERT_TRUE(UiDriver::Select("Panel/Volume", error)) << error;
    Frame(20);
    Save("ui-gallery.png");
    for (Text* text : canvas->GetComponentsInChildren<Text>())
        EXPECT_TRUE(text->Fits()) << UiDriver::PathOf(text->GetGameObject()) << ": " << text->GetText();

    // The drop-down open over everything, the list scrolled to its fourth row by keys.
    ASSERT_TRUE(UiDriver::Submit("Panel/Quality", error)) << error;
    Frame(2);
    input->TapKey(KeyCode::DownArrow);
    Frame(20);
    Save("ui-gallery-dropdown.png");
    EXPECT_TRUE(quality->IsExpanded());

    // The on-screen keyboard of a text field (controller or touch), large text still fitting.
    quality->Hide();
    nick->BeginEdit(true);
    Frame(20);
    Save("ui-gallery-keyboard.png");
    for (Text* text : canvas->GetComponentsInChildren<Text>())
        EXPECT_TRUE(text->Fits()) << UiDriver::PathOf(text->GetGameObject()) << ": " << text->GetText();
    nick->EndEdit(false);
    UiTheme::SetTextScale(1.0f);
}
