/*
 * Checks loading of scenes built in slices over several frames. Each test registers its builders
 * anew, starts a load and runs frames until the scene is active. Progress, survivors and the
 * active scene are then read from the scene manager.
 */
#include <gtest/gtest.h>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/World.h"

namespace {

// The count is static, so it covers all instances and SetUp has to reset it.
struct Marker : Component {
    static inline int awakes = 0;
    void Awake() override { ++awakes; }
};

// Each yield hands control back after one piece, reporting 1/3, 2/3 and then 1.
SceneBuild BuildThreeSlices(Scene& scene) {
    for (int i = 0; i < 3; ++i) {
        GameObject::CreateIn(scene, "piece")->AddComponent<Marker>();
        co_yield (i + 1) / 3.0f;
    }
}

class Scenes : public ::testing::Test {
protected:
    void SetUp() override {
        Marker::awakes = 0;
        SceneManager::RegisterBuilder("Sliced", BuildThreeSlices);
        SceneManager::RegisterBuilder("Empty", [](Scene&) -> SceneBuild { co_return; });
    }
    World world;
};

TEST_F(Scenes, ProgressStopsAtNineTenthsUntilActivationIsAllowed) {
    auto op = SceneManager::LoadSceneAsync("Sliced");
    ASSERT_TRUE(op);
    op->AllowSceneActivation = false;
    std::vector<float> progress;
    for (int i = 0; i < 6; ++i) {
        world.Frame(0.016f);
        progress.push_back(op->Progress());
    }
    // Building fills only the first 0.9 of the progress, so a third done shows as 0.3.
    EXPECT_NEAR(progress[0], 0.3f, 1e-5f);
    EXPECT_NEAR(progress[1], 0.6f, 1e-5f);
    EXPECT_NEAR(progress.back(), 0.9f, 1e-5f);
    EXPECT_FALSE(op->IsDone());
    EXPECT_EQ(Marker::awakes, 0);  // nothing in a scene that is not activated runs
    op->AllowSceneActivation = true;
    // One more frame activates the finished scene, which is when its three markers awake.
    world.Frame(0.016f);
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(op->Progress(), 1.0f);
    EXPECT_EQ(Marker::awakes, 3);
    EXPECT_EQ(SceneManager::GetActiveScene()->Name(), "Sliced");
}

TEST_F(Scenes, SingleLoadReplacesScenesButKeepsSurvivors) {
    auto* keep = GameObject::Create("keep");
    DontDestroyOnLoad(keep);
    Ref<GameObject> gone(GameObject::Create("gone"));
    SceneManager::LoadScene("Empty");
    // The replacement takes effect during the frame, not inside LoadScene.
    world.Frame(0.016f);
    SceneManager::LoadSceneAsync("Sliced", LoadSceneMode::Additive);
    for (int i = 0; i < 4; ++i) world.Frame(0.016f);
    EXPECT_FALSE(gone);
    EXPECT_EQ(GameObject::Find("keep"), keep);
    // Empty and the added Sliced are counted; the kept object adds no scene to the count.
    EXPECT_EQ(SceneManager::SceneCount(), 2);
    EXPECT_EQ(SceneManager::GetActiveScene()->Name(), "Empty");  // additive keeps the active scene
}

TEST_F(Scenes, UnknownSceneIsReported) {
    LogCapture log;
    // An unknown name gives a null operation and a logged error.
    EXPECT_EQ(SceneManager::LoadSceneAsync("Nowhere"), nullptr);
    EXPECT_TRUE(log.Has(LogLevel::Error, "Scene 'Nowhere' is not registered"));
}

}  // namespace
