/*
 * Registers a scene builder for each configured track and for each distinct regime scene name, and
 * fills those scenes with objects in code when a builder runs. RegisterTrackScenes parses the
 * layouts up front and hands copies of them to coroutines. BuildTrack then derives one
 * TrackGeometry from the layout and places the colliders, trigger volumes, waypoints and grid
 * slots from it, ending with the game controller, which needs the slots and the positioning
 * system. The two dresser lists are shared state through which other code adds to a scene.
 * GetTrackOutline repeats the parse and the geometry step without creating a scene.
 */
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "engine/core/Format.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/physics/Collider.h"
#include "game/ai/SpeedZones.h"
#include "game/ai/WaypointCircuit.h"
#include "game/config/B.h"
#include "game/content/TrackInfo.h"
#include "game/content/TrackMeshes.h"
#include "game/content/TrackScenes.h"
#include "game/content/SpeedProfile.h"
#include "game/race/GameController.h"
#include "game/race/PositioningSystem.h"

namespace {

// A function-local static is constructed on first use, so a dresser can be added even during
// another file's static initialisation.
std::vector<TrackSceneDresser>& TrackDressers() {
    static std::vector<TrackSceneDresser> d;
    return d;
}
std::vector<RegimeSceneDresser>& RegimeDressers() {
    static std::vector<RegimeSceneDresser> d;
    return d;
}

// Returns the index of the lowest set bit: mask 0x300 has bits 8 and 9 set and gives 8. An object
// has one layer while a mask may name several, so the first is taken; an empty mask gives the
// fallback.
int LowestLayer(int mask, int fallback) {
    for (int i = 0; i < 32; ++i)
        if (mask & (1 << i)) return i;
    return fallback;
}

constexpr int kBarrierLayer = 10;
constexpr int kTriggerLayer = 2;  // "Ignore Raycast": wheel rays never see the volumes

constexpr size_t kChunkSamples = 128;  // about 400 m of road per collider

// A named group of static mesh colliders, one child per chunk of the track.
template <class Build>
GameObject* MeshObject(const char* name, Transform* parent, const TrackGeometry& g, int layer, Build build) {
    GameObject* go = GameObject::Create(name, parent);
    go->SetLayer(layer);
    int index = 0;
    // The last range may end past the sample count: 300 samples give 0-128, 128-256 and 256-384,
    // so `build` has to cope with an end beyond the last sample.
    for (size_t begin = 0; begin < g.Samples.size(); begin += kChunkSamples) {
        TrackMesh mesh = build(SampleRange{begin, begin + kChunkSamples});
        // An empty chunk gets no child and does not advance the index, so the chunk names stay
        // consecutive.
        if (mesh.Empty()) continue;
        GameObject* chunk = GameObject::Create(Format("{0} {1:00}", name, index++), &go->GetTransform());
        chunk->SetLayer(layer);
        chunk->AddComponent<MeshCollider>()->SetMesh(std::move(mesh.Vertices), std::move(mesh.Indices));
    }
    return go;
}

// A box trigger across the road from distance `from` to `to`, reaching up 8 m.
GameObject* SpanTrigger(const std::string& name, Transform* parent, const TrackLayout& layout, const TrackGeometry& g,
                        float from, float to) {
    // The box is placed by its midpoint. Derived zones that cross the start line are shifted by
    // one lap, so the distance passed to At can exceed the lap length.
    const float mid = 0.5f * (from + to);
    TrackSample s = g.At(mid);
    GameObject* go = GameObject::Create(name, parent);
    go->SetLayer(kTriggerLayer);
    // World up is used rather than the road's own normal, so the box follows the gradient but does
    // not roll with the bank.
    go->GetTransform().SetPositionAndRotation(s.Centre, Quaternion::LookRotation(s.Forward, Vector3::Up()));
    auto* box = go->AddComponent<BoxCollider>();
    box->SetIsTrigger(true);
    // Twice the barrier offset makes the box reach from one barrier to the other, so a car cannot
    // pass beside it. The width is taken at the midpoint alone and holds for the whole span.
    const float width = 2.0f * BarrierOffset(layout, s);
    box->SetSize({width, 8.0f, std::max(1.0f, to - from)});
    // With a height of 8 and the centre at 3, the box runs from 1 m below the centre line to 7 m
    // above it, which leaves some margin where the road dips under the straight box.
    box->SetCenter({0, 3.0f, 0});
    return go;
}

WaypointCircuit* Circuit(const char* name, const TrackGeometry& g, float spacing) {
    GameObject* root = GameObject::Create(name);
    std::vector<Ref<GameObject>> items;
    int i = 0;
    for (float d : WaypointDistances(g.Length, spacing)) {
        GameObject* wp = GameObject::Create(Format("Waypoint {0:000}", i++), &root->GetTransform());
        wp->GetTransform().SetPosition(g.PointAt(d, 0.0f));
        items.emplace_back(wp);
    }
    auto* circuit = root->AddComponent<WaypointCircuit>();
    circuit->Waypoints() = std::move(items);
    return circuit;
}

void BuildTrack(const GameBalance::TrackPreset& preset, const TrackLayout& layout) {
    TrackGeometry g = BuildTrackGeometry(layout);
    GameBalance::LayerSettings* layers = B::LayerSettings();
    // Missing layer settings count as an empty mask, which selects layer 8 for the road and 9 for
    // braking ground, the same fallback the car test ground uses.
    const int roadLayer = LowestLayer(layers ? layers->RoadMask() : 0, 8);
    const int groundLayer = LowestLayer(layers ? layers->BrakingGroundMask() : 0, 9);

    GameObject* track = GameObject::Create("Track");
    auto* info = track->AddComponent<TrackInfo>();
    info->Layout = layout;
    info->Geometry = g;
    info->RoadLayer = roadLayer;
    info->BrakingGroundLayer = groundLayer;
    info->BarrierLayer = kBarrierLayer;
    Transform* t = &track->GetTransform();

    // Kerbs share the road's layer and its colliders: one mesh fewer under every wheel ray.
    MeshObject("Road", t, g, roadLayer, [&](SampleRange r) {
        TrackMesh road = BuildRoadMesh(g, r);
        TrackMesh kerbs = BuildKerbMesh(layout, g, r);
        // Kerb indices count from 0 in their own mesh, so they are shifted by the number of road
        // vertices: after 258 road vertices, kerb index 0 becomes 258. The count must be taken
        // before the insert below enlarges the list.
        const uint32_t base = static_cast<uint32_t>(road.Vertices.size());
        road.Vertices.insert(road.Vertices.end(), kerbs.Vertices.begin(), kerbs.Vertices.end());
        for (uint32_t i : kerbs.Indices) road.Indices.push_back(base + i);
        return road;
    });
    MeshObject("BrakingGround", t, g, groundLayer, [&](SampleRange r) { return BuildBrakingGroundMesh(layout, g, r); });
    GameObject* barriers =
        MeshObject("Barriers", t, g, kBarrierLayer, [&](SampleRange r) { return BuildBarrierMesh(layout, g, r); });
    if (layout.DriftBarriers) {
        // A contact with a barrier cancels the drift in progress.
        barriers->SetTag("ResetDriftCollision");
        // The colliders sit on the chunk children, and MeshObject passes down only the layer, so
        // each child needs the tag as well.
        for (Transform* c : barriers->GetTransform().Children()) c->GetGameObject()->SetTag("ResetDriftCollision");
    }

    GameObject* start = GameObject::Create("StartLine", t);
    TrackSample s0 = g.At(0.0f);
    start->GetTransform().SetPositionAndRotation(s0.Centre, Quaternion::LookRotation(s0.Forward, Vector3::Up()));

    // Anything that falls off the world lands in this volume and is put back on the road.
    GameObject* reset = GameObject::Create("ResetCarTrigger", t);
    reset->SetTag("ResetCarTrigger");
    reset->SetLayer(kTriggerLayer);
    const Vector3 size = g.BoundsMax - g.BoundsMin;
    // The box is 10 m high and centred 5 m below the reset depth, so its top lies exactly
    // ResetDepth under the lowest point. With a minimum height of 0 and a depth of 10 it spans y
    // -20 to -10.
    reset->GetTransform().SetPosition({0.5f * (g.BoundsMin.x + g.BoundsMax.x), g.MinHeight - layout.ResetDepth - 5.0f,
                                       0.5f * (g.BoundsMin.z + g.BoundsMax.z)});
    auto* resetBox = reset->AddComponent<BoxCollider>();
    resetBox->SetIsTrigger(true);
    // The extra 600 m adds 300 m on each side of the track's bounds, to catch cars that fly off
    // before they fall.
    resetBox->SetSize({size.x + 600.0f, 10.0f, size.z + 600.0f});

    GameObject* zones = GameObject::Create("SpeedZones", t);
    std::map<std::string, GameObject*> groups;
    for (const ZoneGroupData& zg : layout.ZoneGroups) {
        GameObject* go = GameObject::Create("ZoneGroup " + zg.Name, &zones->GetTransform());
        go->SetActive(zg.Active);
        groups[zg.Name] = go;
    }
    // A track that authors no zones gets them from its layout, so that the computer drivers
    // brake for its bends (docs/tracks.md).
    info->ZonesDerived = layout.SpeedLimits.empty();
    // Without a regime, the derivation plans with its default grip and a top speed of 160 km/h.
    // Derived zones name no group, so they end up directly under the SpeedZones object.
    info->Zones = info->ZonesDerived ? DeriveSpeedZones(layout, g, preset.RegimeSettings()) : layout.SpeedLimits;
    int zi = 0;
    for (const SpeedLimitZoneData& z : info->Zones) {
        // A zone's group must be declared in ZoneGroups, because the map lookup yields a null
        // object for an unknown name and the result is dereferenced here. Zones under an inactive
        // group start switched off.
        Transform* parent = z.Group.empty() ? &zones->GetTransform() : &groups[z.Group]->GetTransform();
        GameObject* go = SpanTrigger(Format("SpeedLimit {0:000}", zi++), parent, layout, g, z.Span.From, z.Span.To);
        auto* limit = go->AddComponent<LimitSpeedTriggerZone>();
        limit->m_LimitSpeed = z.LimitSpeed;
        limit->m_NeedBrake = z.NeedBrake;
    }
    int si = 0;
    // Each switch is a 2 m deep trigger centred on its distance. It refers to the group objects
    // made above, so the groups must exist first.
    for (const SpeedSwitchData& sw : layout.Switches) {
        GameObject* go = SpanTrigger(Format("SpeedSwitch {0:000}", si++), &zones->GetTransform(), layout, g, sw.At - 1.0f,
                                     sw.At + 1.0f);
        auto* adjust = go->AddComponent<AdjustSpeedTrigger>();
        adjust->speedTriggerEnable = groups[sw.Enable];
        adjust->speedTriggerDisable = groups[sw.Disable];
    }

    WaypointCircuit* progress = Circuit("Waypoints", g, layout.WaypointSpacing);
    WaypointCircuit* visual = Circuit("VisualWaypoints", g, layout.VisualWaypointSpacing);

    GameObject* grid = GameObject::Create("Grid");
    std::vector<Ref<GameObject>> slots;
    for (int i = 0; i < layout.GridSlots; ++i) {
        Vector3 p, f;
        GridSlot(layout, g, i, p, f);
        GameObject* slot = GameObject::Create(Format("CarPosition {0}", i), &grid->GetTransform());
        slot->GetTransform().SetPositionAndRotation(p, Quaternion::LookRotation(f, Vector3::Up()));
        slots.emplace_back(slot);
    }

    // Dressers run in the order they were added. By now the colliders, zones, waypoints and grid
    // exist, but the positioning system and the game controller do not.
    for (auto& dress : TrackDressers()) dress(*track, layout, g, preset);

    GameObject* ps = GameObject::Create("PositioningSystem");
    auto* positioning = ps->AddComponent<PositioningSystem>();
    positioning->m_PositioningAndAiPath = progress;
    positioning->m_PathForVisual = visual;

    GameObject* gcObject = GameObject::Create("GameController");
    gcObject->SetActive(false);  // set up once the scene activates, after everything above
    auto* gc = gcObject->AddComponent<GameController>();
    gc->CarPositions = std::move(slots);
    gc->m_PositioningSystem = positioning;
    // This is the same regime that any derived speed zones were planned for.
    gc->RegimeForDebug = preset.RegimeSettings();
    gc->CountdownObject = "RaceCountdown";
    gcObject->SetActive(true);
}

// Scene builders are coroutines taking their data by value, so the frame owns it.
SceneBuild TrackSceneBuild(Ref<GameBalance::TrackPreset> preset, TrackLayout layout) {
    // The reference is resolved when the scene is built, not when it was registered; a null preset
    // leaves the scene empty.
    if (GameBalance::TrackPreset* p = preset.Get()) BuildTrack(*p, layout);
    co_return;
}

SceneBuild RegimeSceneBuild(Ref<GameBalance::RegimeSettings> regime) {
    GameObject* root = GameObject::Create("RegimeScene");
    if (GameBalance::RegimeSettings* r = regime.Get())
        for (auto& dress : RegimeDressers()) dress(*root, *r);
    co_return;
}

}  // namespace

// Returns false when the layout does not parse, leaving both outputs untouched and dropping the
// error text. On success the old points are replaced.
bool GetTrackOutline(const GameBalance::TrackPreset& preset, std::vector<Vector3>& points, float& lapLength) {
    TrackLayout layout;
    std::string error;
    if (!ParseTrackLayout(preset.LayoutData(), preset.SourceFile(), layout, error)) return false;
    const TrackGeometry g = BuildTrackGeometry(layout);
    points.clear();
    for (float d : WaypointDistances(g.Length, layout.VisualWaypointSpacing)) points.push_back(g.PointAt(d, 0.0f));
    // The progress circuit is a polyline through waypoints on the centre line: its length.
    const std::vector<float> wp = WaypointDistances(g.Length, layout.WaypointSpacing);
    // Sums straight chords, which are slightly shorter than the road in bends: 10 m of arc at a 20
    // m radius counts as about 9.9 m. Measuring along the centre line instead would not match the
    // circuit.
    lapLength = 0.0f;
    for (size_t i = 1; i < wp.size(); ++i) lapLength += Vector3::Distance(g.PointAt(wp[i - 1], 0), g.PointAt(wp[i], 0));
    return true;
}

// The list is read when a scene is built, so a dresser added after RegisterTrackScenes still
// applies to later builds. Adding the same one twice runs it twice.
void AddTrackSceneDresser(TrackSceneDresser dresser) { TrackDressers().push_back(std::move(dresser)); }
void AddRegimeSceneDresser(RegimeSceneDresser dresser) { RegimeDressers().push_back(std::move(dresser)); }

bool RegisterTrackScenes(std::string& error) {
    GameBalance::GameSettings* gs = B::GameSettings();
    if (!gs) {
        error = "Settings: m_GameSettings: missing";
        return false;
    }
    // Read every layout first: a broken file registers nothing.
    struct Entry {
        Ref<GameBalance::TrackPreset> preset;
        TrackLayout layout;
    };
    std::vector<Entry> entries;
    std::set<std::string> regimeScenes;
    std::vector<Ref<GameBalance::RegimeSettings>> regimes;
    for (auto& ref : gs->Tracks()) {
        GameBalance::TrackPreset* preset = ref.Get();
        Entry e{preset, {}};
        // Error messages need a file to point at, so a preset without a source file is reported by
        // its name.
        const std::string file = preset->SourceFile().empty() ? preset->Name() : preset->SourceFile();
        if (!ParseTrackLayout(preset->LayoutData(), file, e.layout, error)) return false;
        if (preset->SceneName().empty()) {
            error = file + ": sceneName: missing";
            return false;
        }
        entries.push_back(std::move(e));
        // Several tracks may share a regime, so this list can hold duplicates; they are dropped by
        // scene name further down.
        if (GameBalance::RegimeSettings* r = preset->RegimeSettings()) regimes.emplace_back(r);
    }
    if (auto* r = gs->RaceRegimeSettings()) regimes.emplace_back(r);
    if (auto* r = gs->DriftRegimeSettings()) regimes.emplace_back(static_cast<GameBalance::RegimeSettings*>(r));
    if (auto* r = gs->DefaultRegimeSettings()) regimes.emplace_back(r);

    for (Entry& e : entries) {
        Ref<GameBalance::TrackPreset> preset = e.preset;
        TrackLayout layout = e.layout;
        // The lambda captures copies because `entries` is gone once this function returns. Each
        // run copies the layout again into the coroutine's frame, so a scene can be built
        // repeatedly from the same data.
        SceneManager::RegisterBuilder(preset->SceneName(),
                                      [preset, layout](Scene&) { return TrackSceneBuild(preset, layout); });
    }
    for (auto& ref : regimes) {
        GameBalance::RegimeSettings* regime = ref.Get();
        // The insert fails for a scene name already seen, so the first regime with that name
        // supplies its builder. Track regimes come first, then the race, drift and default ones. A
        // regime without a scene name gets no builder.
        if (regime->RegimeSceneName().empty() || !regimeScenes.insert(regime->RegimeSceneName()).second) continue;
        Ref<GameBalance::RegimeSettings> keep = ref;
        SceneManager::RegisterBuilder(regime->RegimeSceneName(), [keep](Scene&) { return RegimeSceneBuild(keep); });
    }
    return true;
}
