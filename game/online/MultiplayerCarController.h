#pragma once
// A car of an online race, on every client of the room. The owner's copy is driven here (the
// player's input, or the computer driver) and writes the car's state into its view's stream;
// every other copy reads that stream, predicts the state forward by the transfer delay and
// pulls the local body towards it:
//   error e (distance from the body to the predicted position)
//     e <  DistanceFastSync   blend SlowPosSyncLerp / SlowRotSyncLerp of the way
//     e <  DistanceTeleport   blend FastPosSyncLerp / FastRotSyncLerp of the way
//     otherwise               set straight to the prediction
// and in every case takes the received velocity and yaw rate. Between states the copy drives
// on with the last received inputs, fed every frame.
//
// State stream, in order: position (Vector3), rotation (Quaternion), velocity (Vector3), yaw
// rate (float, rad/s about world up), steering, throttle (floats), hand brake (bool). A state
// of the wrong shape (wrong types, missing items, values that are not finite) is logged and
// dropped.
#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/math/Color.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector.h"
#include "game/online/NetworkView.h"

class CarController;
class Rigidbody;
class CarStatistic;
class CarStatisticsDriftRegime;
class ICarControl;
namespace GameBalance { class MultiplayerSettings; }

class MultiplayerCarController : public Component, public INetworkObservable {
public:
    /// Remote call names.
    static constexpr const char* UpdateTotalScoreRpc = "UpdateTotalScore";
    static constexpr const char* FinishRaceRpc = "RPCOnFinishRace";
    /// Longest transfer delay a prediction uses (s): a state stamped further back (a clock jump,
    /// a hostile server) is applied as if it were this old.
    static constexpr float MaxLag = 1.0f;

    Ref<GameObject> NickNameText;

    const std::string& NickName() const { return m_NickName; }
    CarController* Car() const { return m_Car.Get(); }
    NetworkView* View() const { return m_View.Get(); }
    bool IsAI() const { return m_IsAI; }
    bool IsMine() const;
    /// The control source installed on the owner (nullptr on the other clients).
    ICarControl* UserControl() const;
    CarStatisticsDriftRegime* StatisticsDrift() const { return m_StatisticsDrift; }
    CarStatistic* StatisticsRace() const { return m_StatisticsRace; }
    bool IsSetUp() const { return m_SetUp; }

    // ---- what the remote copy went through (tests, traces) ----
    struct SyncStats {
        int States = 0;          ///< states applied
        int Teleports = 0;       ///< of them, set straight to the prediction
        int Rejected = 0;        ///< states of the wrong shape, dropped
        float LastError = 0.0f;  ///< m, body to prediction, before the correction
        float MaxError = 0.0f;
    };
    const SyncStats& Stats() const { return m_Stats; }

    // ---- the pieces of the correction (pure, tested on their own) ----
    /// Nickname colour of player number n (1-based) from the settings' list: the list repeats;
    /// white with an empty list.
    static Color NickNameColor(const GameBalance::MultiplayerSettings& settings, int playerNumber);

    /// The state a received one (p, q, v, yaw rate w) has `lag` seconds later if the car keeps
    /// turning at w: the rotation turned by w * lag about the car's up axis, the velocity turned
    /// with it, and the position moved along the arc (the mean of both velocities times lag).
    struct Prediction {
        Vector3 position;
        Quaternion rotation;
        Vector3 velocity;
    };
    static Prediction Predict(const Vector3& p, const Quaternion& q, const Vector3& v, float yawRate, float lag);
    /// Pulls `rb` towards a predicted state by the blend of its error (see the header comment),
    /// then gives it the velocity and the yaw rate. Counts into `stats`.
    static void Correct(Rigidbody& rb, const GameBalance::MultiplayerSettings& settings, const Prediction& target,
                        float yawRate, SyncStats& stats);
    /// How far the bodies are behind the frame's time (s): the last physics step ran before it.
    static float PhysicsBehind();
    /// Applies a received state as if it had been sent `lag` seconds ago.
    void ApplyState(const Vector3& p, const Quaternion& q, const Vector3& v, float yawRate, float lag);

    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void OnSerializeNetworkView(net::StateStream& stream, const net::MessageInfo& info) override;

    /// Drift statistics reported a new total (owner: tells the others).
    void UpdateTotalScore();
    void UpdateTotalScore(float totalScore);
    /// The car finished (owner: tells the others its race time).
    void OnFinishRace();
    void RPCOnFinishRace(float time);

private:
    void Remove(bool withView);
    void SetUpOwnerControl();
    void Paint();
    void StartDriftRegime();
    void StartRaceRegime();
    void CreateNickNameLabel();
    Routine FollowNamesSwitch();

    Ref<CarController> m_Car;
    Ref<NetworkView> m_View;
    Ref<Component> m_UserControl;
    std::string m_NickName;
    bool m_IsAI = false;
    bool m_SetUp = false;
    CarStatisticsDriftRegime* m_StatisticsDrift = nullptr;
    CarStatistic* m_StatisticsRace = nullptr;
    uint64_t m_ScoreToken = 0, m_FinishToken = 0;
    bool m_HaveInputs = false;
    float m_Horizontal = 0.0f, m_Vertical = 0.0f;
    bool m_Brake = false;
    SyncStats m_Stats;
    std::function<void(bool)> m_ShowNames;
    double m_LastRejectLog = -1e9;
};

/// The networked-car component of a car, or nullptr.
MultiplayerCarController* MultiplayerCarOf(const CarController* car);
