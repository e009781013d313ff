/*
 * Drives one car from its last control values: UpdateControls stores steering, pedal and hand
 * brake, and FixedUpdate turns them into steer angles, motor torque and brake torque on the wheel
 * colliders. The fixed-step stages talk through member state, so their order matters: the steering
 * stage refreshes the velocity angle behind CarDirection, the drivetrain picks a brake value from
 * that direction, and the slip stage writes it to the wheels. Awake has to come first, because it
 * fills the wheel array, the driven-wheel range and the gear table that the stages index. Update
 * handles only what is seen: wheel visuals and the name label.
 */
#include "game/vehicle/CarController.h"

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"
#include "game/config/B.h"
#include "game/config/MaskExtentions.h"
#include "game/vehicle/VehicleMath.h"
#include "game/vehicle/ZR_WheelCollider.h"

namespace {

// Sub-stepping of the wheel spin: fine steps while slow (stable contact at a standstill and
// in slides), fewer above 40 m/s where each step covers more ground anyway.
constexpr float kSubstepSpeedThreshold = 40.0f;  // m/s
constexpr int kSubstepsBelow = 13;
constexpr int kSubstepsAbove = 8;
constexpr float kResetLeftOffset = 3.5f;  // m, to the car's left of the route point
constexpr float kResetLift = 0.3f;        // m above the road surface after a reset

// One record serves all cars without a regime. It is built on first use and lives until the
// program ends, so references to it stay valid.
const GameBalance::RegimeSettings& BuiltInRegime() {
    static GameBalance::RegimeSettings regime("BuiltInRegime");
    return regime;
}

}  // namespace

// The body is looked up on first use, so this also works before Awake. The result may be null and
// has to be tested.
Rigidbody* CarController::RB() {
    if (!m_RB) m_RB = GetComponent<Rigidbody>();
    return m_RB.Get();
}

// The reference is resolved anew at each call, so a regime record that is destroyed during a race
// gives way to the built-in one.
const GameBalance::RegimeSettings& CarController::RegimeSettings() const { const GameBalance::RegimeSettings* r = m_Regime.Get();
    return r ? *r : BuiltInRegime(); }

// Computed from two cached values that change at different moments: within one fixed step the
// answer can differ before and after UpdateSteerAngleLogic refreshes the angle.
int CarController::CarDirection() const { return VehicleMath::CarDirection(m_CurrentSpeed, m_VelocityAngle); }

// With no view object or no hook the car counts as visible, so Update passes true to the wheels.
bool CarController::CarIsVisible() const {
    GameObject* view = BaseView.Get();
    if (!view || !CarHooks::IsRendererVisible) return true;
    return CarHooks::IsRendererVisible(*view);
}

// The flag, not the list being empty, marks the search as done, so a car without paintable parts
// is not searched again. Parts added after the first call are not picked up.
const std::vector<ISetColor*>& CarController::SetColorMeshes() {
    if (!m_SetColorMeshesFound) {
        m_SetColorMeshes = GetComponentsInChildren<ISetColor>(true);
        m_SetColorMeshesFound = true;
    }
    return m_SetColorMeshes;
}

void CarController::Awake() {
    // Outside a race nothing below is set up: the wheel array stays default and the gear table
    // empty, which is why the component must be off.
    if (!CarHooks::InRaceScene()) {
        SetEnabled(false);
        return;
    }
    if (!BaseView || !BaseView->ActiveInHierarchy()) BaseView = GetGameObject();
    // Kept for ResetPosition, which returns here when no route point is available.
    m_SpawnPosition = GetTransform().Position();
    m_SpawnRotation = GetTransform().Rotation();

    Rigidbody* rb = RB();
    if (rb && COM) rb->SetCenterOfMass(COM->GetTransform().LocalPosition());

    // The authored wheels are copied, so later changes to FrontLeftWheel and the others do not
    // reach the simulation. The index order is relied on elsewhere: 0 and 1 steer, 2 and 3 take
    // the hand brake.
    m_Wheels = {FrontLeftWheel, FrontRightWheel, RearLeftWheel, RearRightWheel};
    for (Wheel& w : m_Wheels)
        if (w.PhysicsWheel) w.PhysicsWheel->ConfigureVehicleSubsteps(kSubstepSpeedThreshold, kSubstepsBelow, kSubstepsAbove);

    VehicleMath::DriveWheelRange(CarConfig.DriveType, m_FirstDriveWheel, m_LastDriveWheel);
    // The engine torque is split evenly over the driven wheels: 150 N·m over wheels 2 to 3 is 75
    // each, over wheels 0 to 3 it is 37.5 each.
    m_MaxMotorTorque = CarConfig.MaxMotorTorque / static_cast<float>(m_LastDriveWheel - m_FirstDriveWheel + 1);
    // The table is indexed by gear + 1: reverse (-1) is entry 0, neutral entry 1, first gear entry
    // 2.
    m_AllGearsRatio = VehicleMath::BuildAllGearsRatio(CarConfig);

    // The regime comes from the hook, else from the game settings' default; if both give null,
    // RegimeSettings() supplies the built-in record for the friction set-up below.
    const GameBalance::RegimeSettings* regime = CarHooks::RegimeSettings ? CarHooks::RegimeSettings() : nullptr;
    if (!regime) {
        GameBalance::GameSettings* game = B::GameSettings();
        regime = game ? game->DefaultRegimeSettings() : nullptr;
    }
    m_Regime = regime;
    const GameBalance::RegimeSettings& r = RegimeSettings();
    m_Wheels[0].UpdateFrictionConfig(r.FrontWheelsConfig());
    m_Wheels[1].UpdateFrictionConfig(r.FrontWheelsConfig());
    m_Wheels[2].UpdateFrictionConfig(r.RearWheelsConfig());
    m_Wheels[3].UpdateFrictionConfig(r.RearWheelsConfig());

    // Each subscriber keeps the raw pointer, so an emitter must live as long as BackFireAction can
    // be raised. Emitters added to the list after this point get no particles.
    for (IParticleEmitter* emitter : BackFireParticles)
        if (emitter) BackFireAction.Add([emitter] { emitter->Emit(2); });
}

void CarController::Start() { StartRoutine(StartRoutineBody()); }

Routine CarController::StartRoutineBody() {
    // The hook is tested again at each collision because it may be cleared later. If it is unset
    // at this moment, the car stays without a collision sound.
    if (CarHooks::PlayCollisionSound)
        CollisionAction.Add([](CarController& car, const Collision* c) {
            if (CarHooks::PlayCollisionSound) CarHooks::PlayCollisionSound(car, c);
        });
    if (CarHooks::IsMultiplayer && CarHooks::IsMultiplayer()) co_return;
    if (!CarHooks::HasRaceEntity || !CarHooks::HasRaceEntity()) co_return;

    const GameBalance::MultiplayerSettings* mp = B::MultiplayerSettings();
    if (mp && !mp->NickNameInWorld().empty()) {
        GameObject* label = Instantiate(mp->NickNameInWorld(), GetTransform().Position(), GetTransform().Rotation(),
                                        &GetTransform());
        if (label) {
            NickNameText = label;
            std::string name = CarHooks::PlayerNameOf ? CarHooks::PlayerNameOf(*this) : std::string();
            if (CarHooks::SetNameLabelText) CarHooks::SetNameLabelText(*label, name);
            label->GetTransform().SetLocalPosition({0.0f, mp->NickNameY(), 0.0f});
            // The label starts hidden; the show-names handler or the name key in Update reveals
            // it.
            label->SetActive(false);
        }
    }
    if (!CarHooks::SubscribeShowNickNames) co_return;
    // The handler may outlive the car, so it holds a Ref instead of `this` and does nothing once
    // the car or its label is gone.
    m_ShowNamesHandler = [self = Ref<CarController>(this)](bool show) {
        CarController* car = self.Get();
        if (!car || !car->NickNameText) return;
        if (CarHooks::HasUserControl && CarHooks::HasUserControl(*car)) return;
        car->NickNameText->SetActive(show);
    };
    // The subscription is retried once per frame until the hook accepts the handler. The hook
    // itself is retested since it may be cleared between frames, which ends the wait.
    while (CarHooks::SubscribeShowNickNames && !CarHooks::SubscribeShowNickNames(m_ShowNamesHandler))
        co_await WaitForNextFrame();
}

void CarController::Update() {
    bool visible = CarIsVisible();
    for (Wheel& w : m_Wheels) w.UpdateVisual(visible);

    GameObject* label = NickNameText.Get();
    if (!label || (CarHooks::IsMultiplayer && CarHooks::IsMultiplayer())) return;
    bool hasUserControl = CarHooks::HasUserControl && CarHooks::HasUserControl(*this);
    if (CarHooks::NickNameKeyDown && CarHooks::NickNameKeyDown() && !hasUserControl) label->SetActive(!label->ActiveSelf());
    Quaternion camera;
    // The label is a child of the car and turns with it, so the camera's rotation has to be
    // written again each frame.
    if (label->ActiveInHierarchy() && CarHooks::MainCameraRotation && CarHooks::MainCameraRotation(camera))
        label->GetTransform().SetRotation(camera);
}

void CarController::UpdateControls(float horizontal, float vertical, bool brake) {
    const GameBalance::RegimeSettings& r = RegimeSettings();
    float dt = Time::DeltaTime();
    float target = CarConfig.MaxSteerAngle * horizontal;
    target *= VehicleMath::SteerAngleFactor(r.EnableSteerAngleMultiplier(), SpeedInHour(),
                                            r.MaxSpeedForMinAngleMultiplier(), r.MinSteerAngleMultiplier(),
                                            r.MaxSteerAngleMultiplier());
    // Limits how fast the wheels follow the input: at 100 deg/s and a dt of 0.02 s the angle moves
    // at most 2 degrees. Each call advances by dt, so calling twice in one frame would double the
    // steering rate.
    m_CurrentSteerAngle = Mathf::MoveTowards(m_CurrentSteerAngle, target, r.SteerAngleChangeSpeed() * dt);
    m_CurrentAcceleration = vertical;
    // Rear stiffness is written only when the hand brake changes state; a factor of 1 restores
    // normal grip. The old state must therefore be overwritten after this test, not before it.
    if (brake != m_InHandBrake) {
        float forward = brake ? r.HandBrakeForwardStiffness() : 1.0f;
        float sideways = brake ? r.HandBrakeSidewaysStiffness() : 1.0f;
        for (int i = 2; i <= 3; ++i)
            if (auto* zr = m_Wheels[static_cast<size_t>(i)].ZR_WheelCollider()) zr->UpdateStiffness(forward, sideways);
    }
    m_InHandBrake = brake;
}

void CarController::FixedUpdate() {
    Rigidbody* rb = RB();
    // This return is what lets the steering and braking-ground code use RB() without a null test
    // of their own.
    if (!rb) return;
    float dt = Time::DeltaTime();
    m_CurrentSpeed = rb->Velocity().Magnitude();
    UpdateSteerAngleLogic(dt);
    UpdateDrivetrain(dt);
    UpdateSlipAndBrakes(dt);
}

void CarController::UpdateSteerAngleLogic(float dt) {
    const GameBalance::RegimeSettings& r = RegimeSettings();
    Rigidbody* rb = RB();
    // The direction uses this step's speed with the previous step's angle.
    bool help = SpeedInHour() > r.MinSpeedForSteerHelp() && CarDirection() == 1;
    Transform& t = GetTransform();
    m_VelocityAngle = VehicleMath::VelocityAngle(t.Forward(), rb->Velocity(), t.Up());

    float maxSteer = CarConfig.MaxSteerAngle;
    // A positive velocity angle means the car slides right of its nose, and a positive steer angle
    // points right, so the added angle turns the front wheels into the slide.
    float h = help ? Mathf::Clamp(r.HelpSteerPower() * m_VelocityAngle, -maxSteer, maxSteer) : 0.0f;
    // The help may take the wheels up to 10 degrees past full lock. With a lock of 25, a command
    // of 25 plus a help of 25 makes 50, which is cut to 35.
    float wheelAngle = Mathf::Clamp(m_CurrentSteerAngle + h, -(maxSteer + 10.0f), maxSteer + 10.0f);
    for (int i = 0; i < 2; ++i)
        if (WheelCollider* wc = m_Wheels[static_cast<size_t>(i)].PhysicsWheel.Get()) wc->SetSteerAngle(wheelAngle);
    if (!help) return;

    // k is 0 when the car moves straight along its nose and 1 at MaxAngularVelocityHelpAngle. It
    // weights both yaw pushes and the yaw-rate limit.
    float k = Mathf::Abs(m_VelocityAngle) / r.MaxAngularVelocityHelpAngle();
    Vector3 w = rb->AngularVelocity();
    float y = w.y;
    // Equal signs mean the player steers into the slide, and that push grows with the angle.
    // Otherwise the player steers against it, or there is no slide, and the push fades as the
    // angle grows. At k = 0.25 the weights are 0.25 and 0.75.
    if (m_VelocityAngle * m_CurrentSteerAngle > 0.0f)
        y += k * r.OppositeAngularVelocityHelpPower() * m_CurrentSteerAngle * dt;
    else if (m_CurrentSteerAngle != 0.0f)
        y += (1.0f - k) * r.PositiveAngularVelocityHelpPower() * m_CurrentSteerAngle * dt;
    // The limit slides linearly between its two ends: with 1 at the small angle and 3 at the large
    // one, k = 0.25 gives 1.5. It also applies with the steering centred, so the help can slow a
    // spin without any input.
    float limit = r.AngularVelucityInMinAngle() + k * (r.AngularVelucityInMaxAngle() - r.AngularVelucityInMinAngle());
    y = Mathf::Clamp(y, -limit, limit);
    if (y != w.y) {
        w.y = y;
        rb->SetAngularVelocity(w);
    }
}

// Some paths return early: before the race starts, and in a step that begins a cut-off. Such a
// step leaves motor torque, brake value and gear as the previous one set them.
void CarController::UpdateDrivetrain(float dt) {
    const ::CarConfig& c = CarConfig;
    float lerp = c.RpmEngineToRpmWheelsLerpSpeed;

    // During a cut-off the engine is pulled towards CutOffRPM - CutOffOffsetRPM, by default 6800 -
    // 500 = 6300. The flag drops in the step after the timer has run out, not in the one that
    // empties it.
    if (m_InCutOff && m_CutOffTimer > 0.0f) {
        m_CutOffTimer -= dt;
        m_EngineRPM = VehicleMath::Follow(m_EngineRPM, GetInCutOffRPM(), lerp, dt);
    } else if (m_InCutOff) {
        m_InCutOff = false;
    }

    auto startCutOff = [&] {
        PlayBackfireWithProbability();
        m_InCutOff = true;
        m_CutOffTimer = c.CutOffTime;
    };

    if (CarHooks::RaceIsStarted && !CarHooks::RaceIsStarted()) {
        // Without this return the held pedal would pull the engine speed up again while the
        // cut-off is pulling it down.
        if (m_InCutOff) return;
        if (m_CurrentAcceleration > 0.0f) m_EngineRPM = VehicleMath::Follow(m_EngineRPM, c.MaxRPM, lerp, dt);
        else m_EngineRPM = VehicleMath::Follow(m_EngineRPM, c.MinRPM, 0.2f * lerp, dt);
        if (m_EngineRPM >= c.CutOffRPM) startCutOff();
        return;
    }

    const float ratio = m_AllGearsRatio[static_cast<size_t>(m_CurrentGear + 1)];
    float rpm[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        if (WheelCollider* wc = m_Wheels[static_cast<size_t>(i)].PhysicsWheel.Get()) rpm[i] = wc->Rpm();
    const float wheelSpeed = VehicleMath::DriveWheelSpeed(rpm, m_FirstDriveWheel, m_LastDriveWheel);

    if (!m_InCutOff) {
        // The 20 rpm are added before the ratio. At ratio 10, wheels at 400 rpm ask for 4200,
        // while standing wheels ask for 200, which is raised to the idle speed of 700.
        float target = Mathf::Clamp(Mathf::Abs((wheelSpeed + 20.0f) * ratio), c.MinRPM, c.MaxRPM);
        m_EngineRPM = VehicleMath::Follow(m_EngineRPM, target, lerp, dt);
    }
    // Also tested during a running cut-off: an engine speed still at or above the limit starts the
    // timer afresh.
    if (m_EngineRPM >= c.CutOffRPM) {
        startCutOff();
        return;
    }

    // Below 1 m/s the direction is 0, so the product tested below is never negative and no pedal
    // brakes. That is how a held negative pedal passes from braking to driving backwards.
    const int direction = CarDirection();
    if (m_CurrentAcceleration == 0.0f) {
        for (int i = m_FirstDriveWheel; i <= m_LastDriveWheel; ++i)
            if (WheelCollider* wc = m_Wheels[static_cast<size_t>(i)].PhysicsWheel.Get()) wc->SetMotorTorque(0.0f);
    } else if (m_CurrentAcceleration * static_cast<float>(direction) < 0.0f) {
        // Pedal against the direction of travel brakes. The engine lets go at once: torque
        // left on the driven wheels from the last throttle step would fight the brakes until
        // the pedal passed through zero (a controller's trigger going straight from full
        // throttle to full brake never reads zero).
        m_CurrentBrake = c.MaxBrakeTorque;
        for (int i = m_FirstDriveWheel; i <= m_LastDriveWheel; ++i)
            if (WheelCollider* wc = m_Wheels[static_cast<size_t>(i)].PhysicsWheel.Get()) wc->SetMotorTorque(0.0f);
    } else {
        m_CurrentBrake = 0.0f;
        float curve = c.MotorTorqueFromRpmCurve.Evaluate(m_EngineRPM * 0.001f);
        // Full throttle at curve value 1 with 75 N·m per wheel and ratio 10 gives 750 N·m. A
        // negative pedal with a positive reverse ratio gives negative torque, which drives
        // backwards.
        float torque = m_CurrentAcceleration * curve * m_MaxMotorTorque * ratio;
        // m_EngineRPM follows a target capped at MaxRPM and lags behind, so over-revving has to be
        // judged from the wheels: 800 rpm at ratio 10 is 8000, above 7000, and the torque is
        // dropped.
        if (Mathf::Abs(wheelSpeed) * ratio > c.MaxRPM) torque = 0.0f;
        for (int i = m_FirstDriveWheel; i <= m_LastDriveWheel; ++i)
            if (WheelCollider* wc = m_Wheels[static_cast<size_t>(i)].PhysicsWheel.Get())
                wc->SetMotorTorque(rpm[i] > ratio * m_EngineRPM ? 0.0f : torque);
    }

    // The torque above used the ratio of the old gear; a shift made here reaches the wheels in the
    // next fixed step.
    if (c.AutomaticGearBox) ApplyGearbox(dt, direction);
}

// Works in two passes: engine speed first proposes a shift by one gear, then pedal, direction and
// standstill may override it with reverse, neutral or first.
void CarController::ApplyGearbox(float dt, int direction) {
    const ::CarConfig& c = CarConfig;
    const int gears = static_cast<int>(c.GearsRatio.size());
    const int oldGear = m_CurrentGear;

    // Engine speed is derived from the driven wheels, so spinning wheels raise it without the car
    // going faster. One slipping driven wheel is enough to hold back an up-shift.
    bool slipping = false;
    for (int i = m_FirstDriveWheel; i <= m_LastDriveWheel; ++i)
        if (m_Wheels[static_cast<size_t>(i)].CurrentForwardSleep > c.MaxForwardSlipToBlockChangeGear) slipping = true;
    // The upper bound keeps gear + 1 inside the ratio table: with 5 gears the last shift is from 4
    // to 5. The lower bound keeps reverse from shifting up.
    if (!slipping && m_EngineRPM > c.RpmToNextGear && m_CurrentGear >= 0 && m_CurrentGear < gears) {
        ++m_CurrentGear;
    } else if (m_EngineRPM < c.RpmToPrevGear &&
               (m_CurrentGear >= 2 || (m_CurrentGear == 1 && m_EngineRPM <= c.MinRPM))) {
        // First gear gives way to neutral only at idle speed, whereas higher gears drop as soon as
        // the engine falls below RpmToPrevGear.
        --m_CurrentGear;
    }
    if (m_CurrentGear != oldGear) {
        float oldRatio = m_AllGearsRatio[static_cast<size_t>(oldGear + 1)];
        float newRatio = m_AllGearsRatio[static_cast<size_t>(m_CurrentGear + 1)];
        // Moves the engine speed one follow step towards its value in the new gear: from ratio 3
        // to 2, 6500 rpm heads for about 4333. A zero ratio is left out, as it would divide by
        // zero or pull the speed to zero.
        if (oldRatio != 0.0f && newRatio != 0.0f)
            m_EngineRPM = VehicleMath::Follow(m_EngineRPM, m_EngineRPM * newRatio / oldRatio,
                                              c.RpmEngineToRpmWheelsLerpSpeed, dt);
    }

    // Not moving forwards with a negative pedal means reverse, whatever the engine speed proposed
    // above.
    if (direction != 1 && m_CurrentAcceleration < 0.0f) {
        m_CurrentGear = -1;
        return;
    }
    if (m_CurrentGear >= 1 && m_CurrentSpeed < 1.0f && m_CurrentAcceleration == 0.0f) m_CurrentGear = 0;
    if (m_CurrentGear <= 0) {
        // While the car rolls backwards the gear is kept. A positive pedal brakes in that state,
        // and first gear is engaged once the speed is below 1 m/s.
        if (direction == -1) return;
        if (m_CurrentAcceleration > 0.0f) m_CurrentGear = 1;
        else if (m_CurrentSpeed < 1.0f && m_CurrentAcceleration == 0.0f) m_CurrentGear = 0;
    }
}

void CarController::UpdateSlipAndBrakes(float dt) {
    m_CurrentMaxSlip = m_Wheels[0].CurrentMaxSlip();
    m_CurrentMaxSlipWheelIndex = 0;
    // The hand brake replaces the pedal brake instead of adding to it: the rear wheels get full
    // brake torque, the front wheels none, and m_CurrentBrake is not applied.
    if (m_InHandBrake) {
        for (int i = 0; i < 4; ++i)
            if (WheelCollider* wc = m_Wheels[static_cast<size_t>(i)].PhysicsWheel.Get())
                wc->SetBrakeTorque(i >= 2 ? CarConfig.MaxBrakeTorque : 0.0f);
    }
    const GameBalance::LayerSettings* layers = B::LayerSettings();
    const int brakingMask = layers ? layers->BrakingGroundMask() : 0;
    int onBrakingGround = 0;
    for (int i = 0; i < 4; ++i) {
        Wheel& w = m_Wheels[static_cast<size_t>(i)];
        if (!m_InHandBrake)
            if (WheelCollider* wc = w.PhysicsWheel.Get()) wc->SetBrakeTorque(m_CurrentBrake);
        w.MeasureSlip();
        if (m_CurrentMaxSlip < w.CurrentMaxSlip()) {
            m_CurrentMaxSlip = w.CurrentMaxSlip();
            m_CurrentMaxSlipWheelIndex = i;
        }
        if (w.HasHit && w.Hit.collider && MaskExtentions::LayerInMask(brakingMask, w.Hit.collider->GetGameObject()->Layer()))
            ++onBrakingGround;
    }
    // The slowdown scales with the number of wheels on such ground: three wheels at 2 m/s per s
    // take off 6 x 0.02 = 0.12 m/s in a 0.02 s step. MoveTowards keeps the direction of travel and
    // cannot pass zero.
    if (onBrakingGround >= 1 && m_CurrentSpeed * 3.6f > CarConfig.TargetSpeedIfBrakingGround) {
        Rigidbody* rb = RB();
        rb->SetVelocity(Vector3::MoveTowards(rb->Velocity(), Vector3::Zero(),
                                             CarConfig.BrakingSpeedOneWheelTime * static_cast<float>(onBrakingGround) * dt));
    }
}

void CarController::ResetPosition() {
    m_CurrentGear = 0;
    m_EngineRPM = CarConfig.MinRPM;
    Rigidbody* rb = RB();
    if (rb) {
        rb->SetVelocity(Vector3::Zero());
        rb->SetAngularVelocity(Vector3::Zero());
    }
    Vector3 position, direction;
    Vector3 finalPosition;
    Quaternion rotation;
    if (CarHooks::LastCorrectPosition && CarHooks::LastCorrectPosition(*this, position, direction)) {
        rotation = Quaternion::LookRotation(direction, Vector3::Up());
        // A first guess at the height of the route point; it stands if PlaceOnRoad finds no road.
        finalPosition = position + rotation * (Vector3::Left() * kResetLeftOffset);
        PlaceOnRoad(position, direction, finalPosition, rotation);
    } else {
        // No route: back to where the car was created.
        rotation = m_SpawnRotation;
        finalPosition = m_SpawnPosition;
    }
    if (rb) {
        rb->SetRotation(rotation);
        rb->SetPosition(finalPosition);
    } else {
        GetTransform().SetPositionAndRotation(finalPosition, rotation);
    }
}

namespace {

// The static road surface (not a car) under `point`, searched from a little above it so that a
// bridge overhead is not taken for the road.
bool RoadBelow(const Vector3& point, int mask, RaycastHit& out) {
    // The ray starts 2.5 m above the point and ends 8 m below it, so a bridge deck 5 m overhead
    // lies outside it.
    constexpr float kAbove = 2.5f, kDepth = 8.0f;
    for (const RaycastHit& hit : Physics::RaycastAll(point + Vector3::Up() * kAbove, Vector3::Down(), kAbove + kDepth, mask)) {
        if (hit.collider && !hit.collider->AttachedRigidbody()) {
            out = hit;
            return true;
        }
    }
    return false;
}

}  // namespace

// position and rotation are both input and output: they keep the caller's values when the
// direction has no horizontal part or no candidate has road beneath it.
void CarController::PlaceOnRoad(const Vector3& routePoint, const Vector3& direction, Vector3& position,
                                Quaternion& rotation) const {
    // The route point lies on the centre line; beside it a banked or cambered road is higher or
    // lower than the point. The car goes onto the surface itself, tilted with it, as far to the
    // left as the road allows (both wheel tracks on the road), or on the centre line. A spot
    // another car stands on is passed over (dropped into it, the two would burst apart): then the
    // right-hand side, then the same a few metres further back.
    const GameBalance::LayerSettings* layers = B::LayerSettings();
    // A road mask of 0 would leave no layer to search, so the default raycast layers stand in for
    // it.
    const int mask = layers && layers->RoadMask() != 0 ? layers->RoadMask() : Physics::DefaultRaycastLayers;
    const Vector3 flatForward = Vector3{direction.x, 0.0f, direction.z}.Normalized();
    if (flatForward.SqrMagnitude() < 0.5f) return;
    // For a heading of (0, 0, 1) this cross product gives (-1, 0, 0), so positive offsets below
    // lie to the left and negative ones to the right.
    const Vector3 left = Vector3::Cross(flatForward, Vector3::Up()).Normalized();
    constexpr float kHalfTrack = 1.1f;  // m from the car's centre to the outside of its wheels
    constexpr float kClear = 2.6f;      // m around the spot that must be free of other cars
    // RB() caches its lookup and so is not const, hence the cast.
    const Rigidbody* own = const_cast<CarController*>(this)->RB();
    bool found = false;
    Vector3 firstPosition;
    Quaternion firstRotation;
    // All seven offsets are tried at one distance before moving further back, at most 21 spots,
    // and the first free one wins.
    for (float back : {0.0f, 7.0f, 14.0f}) {
        for (float offset : {kResetLeftOffset, 2.5f, 1.5f, 0.5f, 0.0f, -1.5f, -3.5f}) {
            RaycastHit centre, inner, outer;
            const Vector3 at = routePoint - flatForward * back + left * offset;
            if (!RoadBelow(at, mask, centre)) continue;
            // At offset 3.5 the wheel tracks are tested at 4.6 and 2.4 m. On a road that ends 4 m
            // from the centre line this fails, and offset 2.5, with tracks at 3.6 and 1.4 m, is
            // taken.
            if (!RoadBelow(at + left * kHalfTrack, mask, outer) || !RoadBelow(at - left * kHalfTrack, mask, inner)) continue;
            const Vector3 up = centre.normal;
            // The height of a unit normal is the cosine of the slope, so 0.5 rejects surfaces
            // steeper than 60 degrees.
            if (up.y < 0.5f) continue;  // not a road surface
            // Removing the part of the direction along the normal makes the nose follow the slope
            // instead of pointing into or off the road.
            const Vector3 forward = (direction - up * Vector3::Dot(direction, up)).Normalized();
            const Vector3 spot = centre.point + up * kResetLift;
            // Remembered before the occupancy test, so that there is a fallback if each spot turns
            // out to be taken.
            if (!found) {
                found = true;
                firstPosition = spot;
                firstRotation = Quaternion::LookRotation(forward, up);
            }
            bool occupied = false;
            for (Collider* c : Physics::OverlapSphere(spot + up * 0.6f, kClear)) {
                Rigidbody* body = c ? c->AttachedRigidbody() : nullptr;
                // The car's own body does not count, as it may be standing right at its reset
                // point. Colliders without a body, such as the road itself, do not block a spot
                // either.
                if (body && body != own) occupied = true;
            }
            if (occupied) continue;
            position = spot;
            rotation = Quaternion::LookRotation(forward, up);
            return;
        }
    }
    // Every spot taken: the first one on the road.
    if (found) {
        position = firstPosition;
        rotation = firstRotation;
    }
}

void CarController::SetColor(const GameBalance::CarColorPreset& color) {
    for (ISetColor* part : SetColorMeshes())
        if (part) part->SetColor(color);
}

void CarController::PlayBackfireWithProbability(float probability) {
    // Equality counts, so a probability of 1 fires on each call.
    if (Random::Value() <= probability) BackFireAction.Invoke();
}

void CarController::OnCollisionEnter(const Collision& collision) { CollisionAction.Invoke(*this, &collision); }

void CarController::OnTriggerEnter(Collider& other) {
    if (!other.GetGameObject()->CompareTag("ResetCarTrigger")) return;
    ResetPosition();
    // Listeners run after the reset and see the gear and engine speed already set back.
    CollisionAction.Invoke(*this, nullptr);
}
