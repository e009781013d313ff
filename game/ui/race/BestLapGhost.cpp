/*
 * Records the player's laps, keeps the fastest for a track and car in a file, and replays it as a
 * see-through car. Update retries Attach until the race is ready; Attach loads the stored lap and
 * hooks the fixed step and the lap finish. OnStep fills m_Current, and OnLapFinished closes it and
 * makes it m_Shown if it is faster. GhostGap and MoveGhostCar read m_Shown by GhostClock, which
 * starts at the line, while LapTime follows the statistics' clock.
 */
#include "game/ui/race/BestLapGhost.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Time.h"
#include "engine/render/Renderer.h"
#include "game/config/OtherExtentions.h"
#include "game/race/GameController.h"
#include "game/race/PositioningSystem.h"
#include "game/race/WorldLoading.h"
#include "game/ui/race/HudOptions.h"
#include "game/vehicle/CarController.h"

namespace {
// The live gap is not shown this close to the start of a lap: on the first lap the cars start
// behind the line and their lap distance is not yet comparable.
constexpr float kGapFromDistance = 10.0f;
const Color kGhostColor{0.55f, 0.8f, 1.0f, 0.35f};
}  // namespace

void BestLapGhost::Awake() { s_Current = this; }

void BestLapGhost::OnDestroy() {
    // Both handlers capture this object, so they have to be removed before it goes.
    Detach();
    if (GameObject* g = m_GhostCar.Get()) ::Destroy(g);
    if (s_Current.Get() == this) s_Current = Ref<BestLapGhost>();
}

// Null until Attach has taken a car and again once the car or the controller is gone, so callers
// test the result.
CarStatistic* BestLapGhost::Stat() const {
    if (!m_Controller || !m_Car) return nullptr;
    BaseRaceEntity* entity = GameController::RaceEntity();
    return entity ? entity->StatisticsOf(m_Car.Get()) : nullptr;
}

bool BestLapGhost::Attach() {
    GameController* gc = GameController::Instance();
    CarController* car = GameController::PlayerCar();
    if (!gc || !car || !GameController::RaceEntity()) return false;
    // Ends the retries in Update even if the next test finds a race that gets no ghost; m_Active
    // alone tells that recording runs.
    m_Attached = true;
    const GameBalance::TrackPreset* track = WorldLoading::LoadingTrack();
    const GameBalance::CarPreset* preset = WorldLoading::PlayerCar();
    if (WorldLoading::IsMultiplayer || !WorldLoading::HasLoadingParams() || !track || !preset) return true;

    m_Car = car;
    m_Controller = gc;
    m_Track = track->Name();
    m_CarName = preset->Name();
    m_LayoutHash = TrackLayoutHash(*track);
    const std::string folder = DataFolder.empty() ? PlayerPrefs::Folder() : DataFolder;
    // An empty path turns off loading and saving, but laps of this race are still recorded and
    // shown.
    m_Path = folder.empty() ? std::string() : GhostFilePath(folder, m_Track, m_CarName);
    if (!m_Path.empty()) {
        std::string reason;
        if (LoadGhostFile(m_Path, m_Track, m_CarName, m_LayoutHash, m_RecordBefore, reason)) {
            Log::Info("Ghost of {0} with {1}: lap {2}", m_Track, m_CarName,
                      OtherExtentions::ToStringTime(m_RecordBefore.LapTime));
        } else if (!reason.empty()) {
            Log::Warning("Ghost file {0} ignored ({1}); the next good lap replaces it", m_Path, reason);
            m_RecordBefore = GhostLap{};
        }
    }
    // m_RecordBefore keeps the lap known at the start, while m_Shown may be replaced during the
    // race.
    m_Shown = m_RecordBefore;

    m_StepToken = gc->FixedUpdateAction.Add([this] { OnStep(); });
    PositioningCar* pc = PositioningCarOf(*car);
    m_Positioning = pc;
    m_LapToken = pc->OnFinishLapAction.Add([this](int lap) { OnLapFinished(lap); });
    m_Current = GhostLap{};
    m_NextSample = 0.0f;
    m_Active = true;
    return true;
}

// Leaves m_Attached set, so Update does not hook the handlers again.
void BestLapGhost::Detach() {
    if (GameController* gc = m_Controller.Get()) gc->FixedUpdateAction.Remove(m_StepToken);
    if (auto* pc = static_cast<PositioningCar*>(m_Positioning.Get())) pc->OnFinishLapAction.Remove(m_LapToken);
    m_Positioning = Ref<Component>();
    m_Active = false;
}

float BestLapGhost::LapTime() const {
    if (!m_Active || !GameController::RaceIsStarted()) return 0.0f;
    return std::max(0.0f, static_cast<float>(Time::GameTime() - m_LapStart));
}

float BestLapGhost::LapDistance() const {
    const CarStatistic* s = Stat();
    auto* pc = static_cast<PositioningCar*>(m_Positioning.Get());
    if (!s || !pc) return 0.0f;
    // Takes the finished laps off the race distance: 2350 in lap 3 of a 1000 long track gives 350.
    // Lap 0 is treated like lap 1.
    return s->ProgressDistance() - static_cast<float>(std::max(0, s->CurrentLap() - 1)) * pc->LapLength();
}

float BestLapGhost::GhostClock() const {
    // A negative m_ClockStart means that the line has not been crossed yet; the clock then stays
    // at 0 and the ghost waits at its start.
    if (!m_Active || !GameController::RaceIsStarted() || m_ClockStart < 0.0) return 0.0f;
    return std::max(0.0f, static_cast<float>(Time::GameTime() - m_ClockStart));
}

bool BestLapGhost::GhostGap(float& gap) const {
    if (!m_Active || m_Shown.Empty() || !HudOptions::ShowGhost()) return false;
    const CarStatistic* s = Stat();
    if (!s || s->IsFinished() || !GameController::RaceIsStarted()) return false;
    const float d = LapDistance();
    if (d < kGapFromDistance) return false;
    const float t = m_Shown.TimeAtDistance(d);
    if (t < 0.0f) return false;
    // Positive when the player is behind: 20.5 s at a point the ghost reached after 20.0 s gives
    // 0.5.
    gap = GhostClock() - t;
    return true;
}

void BestLapGhost::Sample(float time, float distance) {
    CarController* car = m_Car.Get();
    if (!car) return;
    GhostSample s;
    s.Time = time;
    s.Position = car->GetTransform().Position();
    s.Rotation = car->GetTransform().Rotation();
    s.Speed = car->CurrentSpeed();
    s.Distance = distance;
    m_Current.Samples.push_back(s);
}

void BestLapGhost::OnStep() {
    CarStatistic* s = Stat();
    if (!s || !GameController::RaceIsStarted() || s->IsFinished()) return;
    // The statistics counted this step just before: their lap clock is ours.
    const float t = s->CurrentLapTime();
    // Taken from the lap clock at each step, so LapTime can run on smoothly between steps: game
    // time 100 with a lap time of 12.5 gives a start of 87.5.
    m_LapStart = Time::GameTime() - static_cast<double>(t);
    // The ghost's clock starts when the car crosses the line (on the first lap the cars start
    // behind it), as the stored laps do.
    if (m_ClockStart < 0.0 && LapDistance() > 0.01f) m_ClockStart = Time::GameTime();
    if (t + 1e-4f >= m_NextSample) {
        Sample(t, LapDistance());
        // Moves to the next multiple of the interval, so a late step skips the missed times
        // instead of catching up: with 0.1, t = 0.25 gives 0.3. The 1e-3 keeps a t just under a
        // multiple through rounding from getting that same multiple again.
        m_NextSample = (std::floor(t / SampleInterval + 1e-3f) + 1.0f) * SampleInterval;
    }
}

void BestLapGhost::OnLapFinished(int lap) {
    CarStatistic* s = Stat();
    auto* pc = static_cast<PositioningCar*>(m_Positioning.Get());
    if (!s || !pc || lap < 1) return;
    // The statistics took this lap's time from the same value (their handler runs first).
    const float lapTime = s->CurrentLapTime();
    m_LapTimes.push_back(lapTime);
    // The closing sample gets the full lap length instead of LapDistance, so the recorded lap ends
    // exactly at the line.
    Sample(lapTime, pc->LapLength());

    GhostLap done = std::move(m_Current);
    done.Track = m_Track;
    done.Car = m_CarName;
    done.LayoutHash = m_LayoutHash;
    done.LapTime = lapTime;
    done.SampleInterval = SampleInterval;
    m_Current = GhostLap{};
    m_NextSample = SampleInterval;
    m_LapStart = Time::GameTime();
    // The car is on the line at this moment, so the ghost restarts here without the crossing test
    // in OnStep.
    m_ClockStart = Time::GameTime();

    // A lap from the grid waits behind the line first: it replays from the line.
    size_t first = 0;
    while (first + 1 < done.Samples.size() && done.Samples[first + 1].Distance <= 0.01f) ++first;
    // The last sample at or before the line becomes time 0. Distances -8, -3, 0, 4 at times 0, 1,
    // 2, 2.5 give first = 2 and leave the times 0 and 0.5. LapTime itself is not shortened.
    if (first > 0) {
        const float t0 = done.Samples[first].Time;
        done.Samples.erase(done.Samples.begin(), done.Samples.begin() + static_cast<std::ptrdiff_t>(first));
        for (GhostSample& g : done.Samples) g.Time -= t0;
    }
    if (done.Empty()) return;
    // The best of this race is kept even when it is slower than the stored record. An equal time
    // does not replace the earlier lap.
    if (m_BestOfRace.Empty() || lapTime < m_BestOfRace.LapTime) m_BestOfRace = done;
    if (m_Shown.Empty() || lapTime < m_Shown.LapTime) {
        m_Shown = done;
        std::string error;
        if (!m_Path.empty() && SaveGhostFile(m_Path, done, error)) {
            m_SavedNewBest = true;
            Log::Info("New best lap of {0} with {1}: {2}; ghost saved", m_Track, m_CarName,
                      OtherExtentions::ToStringTime(lapTime));
        } else if (!m_Path.empty()) {
            Log::Warning("Ghost not saved: {0}", error);
        }
        // Invoked whether or not the file was written, since the shown lap has changed either way.
        GhostReplaced.Invoke();
    }
}

void BestLapGhost::Update() {
    if (!m_Attached && !Attach()) return;
    if (!m_Active) return;
    const bool show = HudOptions::ShowGhost() && !m_Shown.Empty();
    // Built on first need, so turning the option on in mid-race works too.
    if (show && !m_GhostCar) BuildGhostCar();
    MoveGhostCar();
}

void BestLapGhost::BuildGhostCar() {
    CarController* car = m_Car.Get();
    if (!car) return;
    GameObject* root = GameObject::Create("GhostCar");
    m_GhostCar = root;
    auto material = Material::Create("Ghost", kGhostColor, 0.3f);
    material->Transparent = true;
    material->CastShadows = false;
    const Transform& carT = car->GetTransform();
    // The parts hang directly under the root, so each takes its pose relative to the car: a part
    // at 120 degrees on a car at 90 gets 30 about the same axis. Only the root moves later, so the
    // parts keep the arrangement they have now.
    const Quaternion inverse = Quaternion::Inverse(carT.Rotation());
    for (MeshRenderer* r : car->GetGameObject()->GetComponentsInChildren<MeshRenderer>()) {
        GameObject* source = r->GetGameObject();
        MeshFilter* filter = source->GetComponent<MeshFilter>();
        if (!filter || !filter->GetMesh() || source->Name() == "ShadowBlob") continue;
        const Transform& t = source->GetTransform();
        GameObject* part = GameObject::Create("GhostPart", &root->GetTransform());
        part->GetTransform().SetLocalPosition(carT.InverseTransformPoint(t.Position()));
        part->GetTransform().SetLocalRotation(inverse * t.Rotation());
        // The world scale is used because the part no longer has the source's parents to scale it.
        part->GetTransform().SetLocalScale(t.LossyScale());
        MeshRenderer* copy = AddMeshRenderer(*part, filter->GetMesh(), material);
        copy->CastShadows = false;
        copy->ReceiveShadows = false;
    }
    // Stays hidden until MoveGhostCar has a pose for it, so it does not flash up at the origin.
    root->SetActive(false);
    Log::Info("Ghost car of {0} parts", root->GetTransform().ChildCount());
}

void BestLapGhost::MoveGhostCar() {
    GameObject* ghost = m_GhostCar.Get();
    if (!ghost) return;
    const CarStatistic* s = Stat();
    const float t = GhostClock();
    // The test for an empty lap must stand before Samples.back(), which needs at least one sample.
    // Once the clock passes the last sample the ghost has finished its lap and disappears until
    // the player starts the next one.
    const bool visible = HudOptions::ShowGhost() && !m_Shown.Empty() && s && !s->IsFinished() &&
                         GameController::RaceIsStarted() && t <= m_Shown.Samples.back().Time;
    if (ghost->ActiveSelf() != visible) ghost->SetActive(visible);
    if (!visible) return;
    const GhostSample pose = m_Shown.At(t);
    ghost->GetTransform().SetPositionAndRotation(pose.Position, pose.Rotation);
}
