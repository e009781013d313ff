/*
 * Start either turns a car into a networked one or removes this component. It reads the view's
 * data, picks the control source, paints the car, registers it with the race and then hooks up
 * score, finish time and name label. After that OnSerializeNetworkView carries the state both
 * ways: a received state passes its checks, then goes through ApplyState to Predict and Correct,
 * and Update repeats the last inputs in between. Score and finish time travel apart from the
 * stream, as remote calls. m_SetUp holds back both Update and the stream until Start has found
 * everything they use.
 */
#include "game/online/MultiplayerCarController.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Templates.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/input/KeyCode.h"
#include "engine/math/Mathf.h"
#include "engine/physics/Rigidbody.h"
#include "game/ai/DriftAIControl.h"
#include "game/config/B.h"
#include "game/config/MathExtentions.h"
#include "game/config/MultiplayerSettings.h"
#include "game/online/OnlineService.h"
#include "game/profile/C.h"
#include "game/race/CarStatistic.h"
#include "game/race/GameController.h"
#include "game/race/PositioningSystem.h"
#include "game/race/RaceEntity.h"
#include "game/race/WorldLoading.h"
#include "game/vehicle/CarController.h"
#include "game/vehicle/CarHooks.h"
#include "game/vehicle/UserControl.h"

namespace {

// Limits for a received state. The position is tested per axis, the speed by its magnitude, and a
// value that reaches its limit drops the whole state.
constexpr float kMaxCoordinate = 100000.0f;  // m
constexpr float kMaxSpeed = 1000.0f;         // m/s
constexpr float kMaxYawRate = 100.0f;        // rad/s

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Quaternion& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Falls back to a default-built record when the config has none, so callers can use the reference
// without a null check. The record is looked up on each call, so one that appears later is picked
// up.
const GameBalance::MultiplayerSettings& Settings() {
    static const GameBalance::MultiplayerSettings defaults;
    const GameBalance::MultiplayerSettings* s = B::MultiplayerSettings();
    return s ? *s : defaults;
}

}  // namespace

// With a frame time of 10.013 s and a last physics step at 10.000 s this gives 0.013 s. The writer
// predicts ahead by this amount and the reader takes it off the lag, so both sides must use the
// same measure. The clamp keeps a long hitch from adding more than 0.1 s.
float MultiplayerCarController::PhysicsBehind() {
    return std::clamp(static_cast<float>(Time::GameTime() - Time::FixedTime()), 0.0f, 0.1f);
}

MultiplayerCarController* MultiplayerCarOf(const CarController* car) {
    return car ? car->GetComponent<MultiplayerCarController>() : nullptr;
}

// False until Start has found the view, and again once the view is gone.
bool MultiplayerCarController::IsMine() const {
    NetworkView* v = m_View.Get();
    return v && v->IsMine();
}

// The reference is kept as a Component so that it notices destruction; the cast gets from there to
// the control interface.
ICarControl* MultiplayerCarController::UserControl() const { return dynamic_cast<ICarControl*>(m_UserControl.Get()); }

Color MultiplayerCarController::NickNameColor(const GameBalance::MultiplayerSettings& s, int playerNumber) {
    const auto& colors = s.NickNameColors();
    if (colors.empty()) return Color{1, 1, 1, 1};
    const int count = static_cast<int>(colors.size());
    // Player numbers start at 1 and list indexes at 0. With four colours, player 4 gets index 3
    // and player 5 wraps round to index 0.
    return colors[static_cast<size_t>(MathExtentions::LoopClamp(playerNumber - 1, 0, count))];
}

void MultiplayerCarController::Remove(bool withView) {
    if (withView)
        if (auto* view = GetComponent<NetworkView>()) Destroy(view);
    Destroy(this);
}

// The order matters: the view must be found before IsMine, the instantiation data or the owner can
// be asked for, and the car before it is painted and registered.
void MultiplayerCarController::Start() {
    // A car placed for offline play, or a showroom car: an ordinary car without us.
    if (!WorldLoading::HasLoadingParams() || !GameController::InGameScene()) {
        Remove(true);
        return;
    }
    m_View = GetComponent<NetworkView>();
    if (!m_View) {
        Log::Error("MultiplayerCarController: {0} has no network view", GetGameObject()->Name());
        Remove(false);
        return;
    }
    if (!WorldLoading::IsMultiplayer) {
        Remove(true);
        return;
    }
    m_Car = GetComponent<CarController>();
    // Layout of the data for a computer car: 0 the computer flag, 1 the colour index, 2 the
    // nickname, 3 the car caption. Empty data means a player's car, whose name and paint come from
    // the owning player instead.
    const net::ValueArray& data = m_View->InstantiationData();
    m_IsAI = !data.empty() && data[0].AsBool();
    if (m_IsAI) {
        m_NickName = data.size() > 2 ? data[2].AsString() : std::string();
    } else {
        const net::NetPlayer* owner = m_View->Owner();
        m_NickName = owner ? owner->NickName : std::string();
    }
    // Only the owner's control source drives; a copy follows the stream.
    if (IsMine()) {
        SetUpOwnerControl();
    } else {
        // The :: picks the component class, since the member function UserControl hides it inside
        // this class.
        if (auto* uc = GetComponent<::UserControl>()) Destroy(uc);
        if (auto* ai = GetComponent<DriftAIControl>()) Destroy(ai);
    }
    GameController* gc = GameController::Instance();
    if (!gc) {
        Log::Error("GameController not found");
        // m_SetUp stays false on this path, so the car neither sends nor applies states.
        return;
    }
    Paint();
    m_SetUp = true;
    gc->AddMultiplayerCar(m_Car.Get(), m_NickName, IsMine(), m_IsAI);
    StartDriftRegime();
    StartRaceRegime();
    CreateNickNameLabel();

    // The handlers hold a Ref instead of a bare this, so a call that arrives after the component
    // is destroyed does nothing. They also insist on a float argument and ignore calls with any
    // other type or with none.
    Ref<MultiplayerCarController> self(this);
    m_View->RegisterRpc(UpdateTotalScoreRpc, [self](const net::ValueArray& args, const net::MessageInfo&) {
        if (!self || args.empty() || !args[0].Is(net::ValueType::Float)) return;
        self->UpdateTotalScore(args[0].AsFloat());
    });
    m_View->RegisterRpc(FinishRaceRpc, [self](const net::ValueArray& args, const net::MessageInfo&) {
        if (!self || args.empty() || !args[0].Is(net::ValueType::Float)) return;
        self->RPCOnFinishRace(args[0].AsFloat());
    });
}

// Leaves exactly one source in m_UserControl, which is the one whose inputs are written to the
// stream. A missing component is added, so the car's template need not carry it.
void MultiplayerCarController::SetUpOwnerControl() {
    if (m_IsAI) {
        auto* ai = GetComponent<DriftAIControl>();
        if (!ai) ai = GetGameObject()->AddComponent<DriftAIControl>();
        if (auto* uc = GetComponent<::UserControl>()) Destroy(uc);
        m_UserControl = ai;
        return;
    }
    auto* uc = GetComponent<::UserControl>();
    if (!uc) uc = GetGameObject()->AddComponent<::UserControl>();
    if (Settings().EnableAiForDebug()) {
        // The player's control is switched off but kept, and the computer driver becomes the
        // source whose inputs are sent.
        uc->SetEnabled(false);
        auto* ai = GetComponent<DriftAIControl>();
        if (!ai) ai = GetGameObject()->AddComponent<DriftAIControl>();
        m_UserControl = ai;
    } else {
        m_UserControl = uc;
    }
}

void MultiplayerCarController::Paint() {
    CarController* car = m_Car.Get();
    if (!car) return;
    const net::ValueArray& data = m_View->InstantiationData();
    std::string caption;
    // -1 fails the range check below, so a car without a usable colour index keeps its template's
    // paint.
    int colorIndex = -1;
    if (m_IsAI) {
        // The caption is item 3, so at least four items are needed before any of them is used.
        if (data.size() > 3) {
            colorIndex = data[1].AsInt(-1);
            caption = data[3].AsString();
        }
    } else if (const net::NetPlayer* owner = m_View->Owner()) {
        const net::Value* cn = owner->CustomProperties.Find(C::CarName);
        const net::Value* cci = owner->CustomProperties.Find(C::CarColorIndex);
        // Both properties must be there with the right types; otherwise the caption stays empty
        // and nothing is painted.
        if (cn && cci && cn->Is(net::ValueType::String) && cci->Is(net::ValueType::Int)) {
            caption = cn->AsString();
            colorIndex = cci->AsInt();
        }
    }
    if (caption.empty()) return;
    for (auto& preset : WorldLoading::AvailableCars()) {
        if (!preset || preset->CarCaption() != caption) continue;
        const auto& colors = preset->AvailibleColors();
        // An index another build wrote (or a hostile one): the template's paint stays.
        if (colorIndex >= 0 && colorIndex < static_cast<int>(colors.size()))
            car->SetColor(colors[static_cast<size_t>(colorIndex)]);
        // The first preset with this caption settles the matter, even if its colour list has no
        // such index.
        return;
    }
}

void MultiplayerCarController::StartDriftRegime() {
    // The cast doubles as the test for the race mode: in any other mode it gives null and the
    // drift score is left alone.
    auto* entity = dynamic_cast<DriftRaceEntity*>(GameController::RaceEntity());
    if (!entity) return;
    for (CarStatisticsDriftRegime* s : entity->DriftStatistics())
        if (s->Car() == m_Car.Get()) {
            m_StatisticsDrift = s;
            Ref<MultiplayerCarController> self(this);
            // Copies subscribe too, but the overload without arguments returns at once unless the
            // car is ours. A score set by a remote call is therefore not sent out again.
            m_ScoreToken = s->TotalScoreChanged().Add([self] {
                if (self) self->UpdateTotalScore();
            });
            return;
        }
}

void MultiplayerCarController::StartRaceRegime() {
    auto* entity = dynamic_cast<RaceEntity*>(GameController::RaceEntity());
    if (!entity || !m_Car) return;
    m_StatisticsRace = entity->StatisticsOf(m_Car.Get());
    if (!m_StatisticsRace) return;
    PositioningCar* pc = PositioningCarOf(*m_Car);
    Ref<MultiplayerCarController> self(this);
    m_FinishToken = pc->OnFinishRaceAction.Add([self] {
        if (self) self->OnFinishRace();
    });
}

void MultiplayerCarController::CreateNickNameLabel() {
    const auto& s = Settings();
    if (s.NickNameInWorld().empty() || !Templates::Has(s.NickNameInWorld())) return;
    GameObject* label = Instantiate(s.NickNameInWorld());
    if (!label) return;
    label->GetTransform().SetParent(&GetTransform(), false);
    label->GetTransform().SetLocalPosition(Vector3{0.0f, s.NickNameY(), 0.0f});
    if (CarHooks::SetNameLabelText) CarHooks::SetNameLabelText(*label, m_NickName);
    // Hidden at first; the show-names switch or the key in Update brings it up.
    label->SetActive(false);
    NickNameText = label;
    // The pause menu's show-names switch; never the label of the player's own car.
    if (IsMine() && !m_IsAI) return;
    StartRoutine(FollowNamesSwitch());
}

Routine MultiplayerCarController::FollowNamesSwitch() {
    if (!CarHooks::SubscribeShowNickNames) co_return;
    Ref<MultiplayerCarController> self(this);
    // Kept in a member, so each retry below passes the same function. The Ref guards against a
    // switch made after this car is gone.
    m_ShowNames = [self](bool show) {
        if (self && self->NickNameText) self->NickNameText->SetActive(show);
    };
    while (CarHooks::SubscribeShowNickNames && !CarHooks::SubscribeShowNickNames(m_ShowNames)) co_await WaitForNextFrame();
}

void MultiplayerCarController::OnDestroy() {
    if (m_StatisticsDrift && m_ScoreToken && GameController::RaceEntity()) {
        // The entry may already be gone with its race; only touch it while the race lives.
        if (auto* entity = dynamic_cast<DriftRaceEntity*>(GameController::RaceEntity()))
            for (CarStatisticsDriftRegime* s : entity->DriftStatistics())
                if (s == m_StatisticsDrift) s->TotalScoreChanged().Remove(m_ScoreToken);
    }
    if (m_Car && m_FinishToken)
        if (auto* pc = m_Car->GetComponent<PositioningCar>()) pc->OnFinishRaceAction.Remove(m_FinishToken);
}

void MultiplayerCarController::Update() {
    if (!m_SetUp) return;
    // A copy drives on with what its owner last did.
    if (!IsMine() && m_HaveInputs)
        if (CarController* car = m_Car.Get()) car->UpdateControls(m_Horizontal, m_Vertical, m_Brake);
    if (GameObject* label = NickNameText.Get()) {
        // A key name that cannot be resolved gives no key, and the toggle is then simply off.
        const auto key = KeyFromName(Settings().ShowNickNameCode());
        if (!IsMine() && key && Input::GetKeyDown(*key)) label->SetActive(!label->ActiveSelf());
    }
}

void MultiplayerCarController::OnSerializeNetworkView(net::StateStream& stream, const net::MessageInfo& info) {
    CarController* car = m_Car.Get();
    if (!car || !m_SetUp) return;
    Rigidbody* rb = car->RB();
    if (stream.IsWriting()) {
        if (!rb) return;
        ICarControl* control = UserControl();
        // The body is where the last physics step left it, a little before the time the state
        // is stamped with: sent as it will be at that time.
        const float w = rb->AngularVelocity().y;
        // Only the yaw part of the spin is sent and used for the prediction; pitch and roll rates
        // stay local to each client.
        const auto now = Predict(rb->Position(), rb->Rotation(), rb->Velocity(), w, PhysicsBehind());
        stream.SendNext(now.position);
        stream.SendNext(now.rotation);
        stream.SendNext(now.velocity);
        stream.SendNext(w);
        // Without a control source neutral inputs are sent, so the stream keeps its seven items
        // and the reader's shape check still passes.
        stream.SendNext(control ? control->Horizontal() : 0.0f);
        stream.SendNext(control ? control->Vertical() : 0.0f);
        stream.SendNext(control ? control->Brake() : false);
        return;
    }
    net::Value items[7];
    // All seven items are taken before any is judged, so a bad state is dropped whole and never
    // half applied.
    for (auto& item : items) item = stream.ReceiveNext();
    const bool shape = items[0].Is(net::ValueType::Vector3) && items[1].Is(net::ValueType::Quaternion) &&
                       items[2].Is(net::ValueType::Vector3) && items[3].Is(net::ValueType::Float) &&
                       items[4].Is(net::ValueType::Float) && items[5].Is(net::ValueType::Float) &&
                       items[6].Is(net::ValueType::Bool);
    const Vector3 p = items[0].AsVector3(), v = items[2].AsVector3();
    const Quaternion q = items[1].AsQuaternion();
    const float w = items[3].AsFloat(), h = items[4].AsFloat(), t = items[5].AsFloat();
    // A length near 1 is expected. Anything between 0.5 and 2 is accepted and normalized below,
    // while a zero quaternion, which has no direction to normalize, is dropped.
    const float qLength = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Finite is not enough: a car 1e30 m away or at 1e20 m/s is nothing the physics can take.
    const bool sane = Finite(p) && Finite(v) && Finite(q) && std::isfinite(w) && std::isfinite(h) && std::isfinite(t) &&
                      std::fabs(p.x) < kMaxCoordinate && std::fabs(p.y) < kMaxCoordinate &&
                      std::fabs(p.z) < kMaxCoordinate && v.Magnitude() < kMaxSpeed && std::fabs(w) < kMaxYawRate &&
                      qLength > 0.5f && qLength < 2.0f;
    if (!shape || !sane) {
        ++m_Stats.Rejected;
        // Each rejection is counted but at most one is logged per 5 s, so a steady run of bad
        // states cannot flood the log. The start value of -1e9 lets the first one through.
        if (Time::RealTime() - m_LastRejectLog > 5.0) {
            m_LastRejectLog = Time::RealTime();
            Log::Warning("Car {0}: state of the wrong shape from actor {1} dropped", m_View ? m_View->ViewID() : 0,
                         info.SenderActor);
        }
        return;
    }
    const double now = OnlineService::Client().ServiceTime();
    // Predicted to the time of our own body (the last physics step), which the steps of this
    // frame then carry on from.
    const float lag =
        std::max(0.0f, std::min(MaxLag, static_cast<float>(std::fabs(now - info.SentServerTime))) - PhysicsBehind());
    ApplyState(p, q.Normalized(), v, w, lag);
    // Clamped instead of rejected: an input slightly out of range still leaves a usable state.
    m_Horizontal = std::clamp(h, -1.0f, 1.0f);
    m_Vertical = std::clamp(t, -1.0f, 1.0f);
    m_Brake = items[6].AsBool();
    m_HaveInputs = true;
    car->UpdateControls(m_Horizontal, m_Vertical, m_Brake);
}

MultiplayerCarController::Prediction MultiplayerCarController::Predict(const Vector3& p, const Quaternion& q,
                                                                      const Vector3& v, float yawRate, float lag) {
    // The yaw rate is in radians per second; the turn is built in degrees.
    const float degrees = yawRate * lag * Mathf::Rad2Deg;
    Prediction out;
    // Multiplied on the right, the turn is about the car's own up axis; the velocity below is
    // turned about world up. The two agree while the car stands level.
    out.rotation = q * Quaternion::AngleAxis(degrees, Vector3::Up());
    out.velocity = Quaternion::AngleAxis(degrees, Vector3::Up()) * v;
    out.position = p + (v + out.velocity) * (0.5f * lag);
    return out;
}

void MultiplayerCarController::ApplyState(const Vector3& p, const Quaternion& q, const Vector3& v, float yawRate,
                                          float lag) {
    // A car or body that is gone drops the state silently and leaves the statistics untouched.
    CarController* car = m_Car.Get();
    Rigidbody* rb = car ? car->RB() : nullptr;
    if (rb) Correct(*rb, Settings(), Predict(p, q, v, yawRate, lag), yawRate, m_Stats);
}

void MultiplayerCarController::Correct(Rigidbody& rb, const GameBalance::MultiplayerSettings& s,
                                       const Prediction& target, float yawRate, SyncStats& stats) {
    const Vector3 current = rb.Position();
    // Compared as squares to save the root. With limits of 2 m and 10 m, an error of 3 m gives 9,
    // which lies between 4 and 100, so the fast factors apply.
    const float e = (target.position - current).SqrMagnitude();
    const float fast = s.DistanceFastSync() * s.DistanceFastSync();
    const float teleport = s.DistanceTeleport() * s.DistanceTeleport();
    float pos = 1.0f, rot = 1.0f;
    if (e < fast) {
        pos = s.SlowPosSyncLerp();
        rot = s.SlowRotSyncLerp();
    } else if (e < teleport) {
        pos = s.FastPosSyncLerp();
        rot = s.FastRotSyncLerp();
    } else {
        ++stats.Teleports;
    }
    ++stats.States;
    stats.LastError = std::sqrt(e);
    stats.MaxError = std::max(stats.MaxError, stats.LastError);
    if (e >= teleport) {
        rb.MovePosition(target.position);
        rb.MoveRotation(target.rotation);
    } else {
        // The factor is a share of the error per received state, not per second: 0.1 with an error
        // of 2 m moves the body 0.2 m. How fast a copy closes in thus depends on how often states
        // arrive.
        rb.MovePosition(Vector3::LerpUnclamped(current, target.position, pos));
        rb.MoveRotation(Quaternion::Lerp(rb.Rotation(), target.rotation, rot));
    }
    rb.SetVelocity(target.velocity);
    const Vector3 w = rb.AngularVelocity();
    // Only yaw is replaced; the body keeps its own pitch and roll rates from the local physics.
    rb.SetAngularVelocity(Vector3{w.x, yawRate, w.z});
}

void MultiplayerCarController::UpdateTotalScore() {
    // The ownership test makes the owner the one source of the total; the other clients take it
    // through the overload below.
    if (!IsMine() || !m_StatisticsDrift || !m_View) return;
    m_View->Rpc(UpdateTotalScoreRpc, {net::Value(m_StatisticsDrift->TotalScore())});
}

void MultiplayerCarController::UpdateTotalScore(float totalScore) {
    if (m_StatisticsDrift) m_StatisticsDrift->UpdateScore(totalScore);
}

void MultiplayerCarController::OnFinishRace() {
    if (!IsMine() || !m_StatisticsRace || !m_View) return;
    m_View->Rpc(FinishRaceRpc, {net::Value(m_StatisticsRace->TotalRaceTime())});
}

void MultiplayerCarController::RPCOnFinishRace(float time) {
    // A negative time is ignored, and so is a call for a car without race statistics.
    if (m_StatisticsRace && time >= 0.0f) m_StatisticsRace->SetRaceTime(time);
}
