/*
 * Builds simple car models in code and picks their body style from JSON or from the car's name.
 * CarLookFromJson settles style and spoiler; DressCar takes that look, reads the body size and
 * wheel radii from the colliders, and hangs the generated meshes on the car. Shell, trim and lamps
 * are separate meshes in one space, centred on the body with +z forward, and they line up because
 * each works out the belt line from the same size and StyleShape.
 */
#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>

#include "engine/physics/Collider.h"
#include "engine/physics/WheelCollider.h"
#include "engine/render/Renderer.h"
#include "game/vehicle/SetColorForMaskMaterial.h"
#include "game/visuals/GameVisuals.h"
#include "game/visuals/Palette.h"

namespace {

// Proportions rather than lengths, so one set fits any collider size. Changing LowerHeight moves
// shell, glass, lamps and trim together.
struct StyleShape {
    float LowerHeight;  ///< share of the body height below the belt line
    float CabinLength;  ///< share of the body length at the cabin's base
    float CabinShift;   ///< cabin centre, share of the length (+ forward)
    float RoofLength;   ///< roof length relative to the cabin base
    float RoofShift;    ///< roof centre shift, share of the cabin base length
    float CabinWidth;   ///< share of the body width
};

StyleShape ShapeOf(CarBodyStyle style) {
    switch (style) {
        case CarBodyStyle::Sport: return {0.52f, 0.40f, -0.08f, 0.55f, -0.06f, 0.84f};
        case CarBodyStyle::Hatch: return {0.55f, 0.56f, -0.16f, 0.78f, -0.10f, 0.88f};
        case CarBodyStyle::Muscle: return {0.60f, 0.38f, -0.12f, 0.62f, -0.04f, 0.84f};
        case CarBodyStyle::Pickup: return {0.58f, 0.30f, 0.12f, 0.80f, 0.0f, 0.90f};
        case CarBodyStyle::Sedan: break;
    }
    // Sedan breaks out of the switch to reach this row, which also serves a value outside the
    // enum.
    return {0.56f, 0.48f, -0.05f, 0.66f, -0.03f, 0.86f};
}

// The body's lower shell, cabin roof and spoiler (painted), in the Body object's space.
std::shared_ptr<Mesh> BodyShell(const Vector3& S, const CarLook& look, const StyleShape& k) {
    MeshBuilder b;
    // The origin is the box centre, so y0 is its underside. Height 0.8 with the sedan's 0.56 gives
    // y0 = -0.4 and lower = 0.448, a belt line at 0.048.
    const float y0 = -S.y * 0.5f, lower = S.y * k.LowerHeight;
    // Lower shell, its floor raised a little so the tyres show; narrower at the belt line.
    const float clearance = S.y * 0.12f;
    // Raising the centre by half the clearance and cutting the height by all of it keeps the top
    // on the belt line. In the sedan example the clearance is 0.096, so the shell spans 0.096 to
    // 0.448 above y0.
    b.AddTaperedBox({0, y0 + (lower + clearance) * 0.5f, 0}, {S.x, lower - clearance, S.z}, {0.96f, 0.97f});
    // Bonnet and boot lids: a low wedge so the belt line is not one flat slab.
    b.AddTaperedBox({0, y0 + lower + 0.02f, S.z * 0.33f}, {S.x * 0.92f, 0.04f, S.z * 0.30f}, {0.95f, 0.9f});
    const float cabinH = S.y - lower;
    const float baseLen = S.z * k.CabinLength;
    // The roof slab is 0.1 of the cabin height thick, so it covers 0.88 to 0.98 of it and overlaps
    // the glass, which ends at 0.9.
    const float roofY = y0 + lower + cabinH * 0.93f;
    b.AddTaperedBox({0, roofY, S.z * k.CabinShift + baseLen * k.RoofShift}, {S.x * k.CabinWidth * 0.84f, cabinH * 0.1f, baseLen * k.RoofLength},
                    {0.97f, 0.95f});
    if (look.Style == CarBodyStyle::Pickup) {
        // Bed walls behind the cabin.
        float bedLen = S.z * 0.38f, bedZ = -S.z * 0.5f + bedLen * 0.5f + 0.05f;
        // Centred 0.12 above the belt line and 0.24 high, the walls stand exactly on it.
        for (float side : {-1.0f, 1.0f})
            b.AddBox({side * (S.x * 0.5f - 0.05f), y0 + lower + 0.12f, bedZ}, {0.08f, 0.24f, bedLen});
        b.AddBox({0, y0 + lower + 0.12f, -S.z * 0.5f + 0.08f}, {S.x - 0.02f, 0.24f, 0.08f});
    }
    if (look.Style == CarBodyStyle::Muscle) b.AddBox({0, y0 + lower + 0.06f, S.z * 0.28f}, {S.x * 0.28f, 0.08f, S.z * 0.22f});
    if (look.Spoiler) {
        // The posts end 0.21 above the belt line and the blade's underside starts at 0.195, so
        // they overlap and no gap shows.
        const float z = -S.z * 0.5f + 0.18f, top = y0 + lower + 0.22f;
        for (float side : {-1.0f, 1.0f}) b.AddBox({side * S.x * 0.32f, y0 + lower + 0.1f, z}, {0.06f, 0.22f, 0.1f});
        b.AddTaperedBox({0, top, z - 0.02f}, {S.x * 0.94f, 0.05f, 0.32f}, {1.0f, 0.8f}, -0.03f);
    }
    return b.Build("CarBody");
}

// Glass cabin, bumpers, sills, grille and mirrors: one mesh, one draw.
std::shared_ptr<Mesh> GlassAndTrim(const Vector3& S, const StyleShape& k) {
    MeshBuilder b;
    const float y0 = -S.y * 0.5f, lower = S.y * k.LowerHeight, cabinH = S.y - lower;
    const float baseLen = S.z * k.CabinLength;
    // A colour holds for the parts added after it, which lets one mesh carry several; moving a
    // part across a SetColor call recolours it.
    b.SetColor(Rgb(28, 36, 48));
    // The taper and the top's offset repeat the width, RoofLength and RoofShift of the painted
    // roof in BodyShell. Change one and the glass no longer meets the roof.
    b.AddTaperedBox({0, y0 + lower + cabinH * 0.45f, S.z * k.CabinShift}, {S.x * k.CabinWidth, cabinH * 0.9f, baseLen},
                    {0.84f, k.RoofLength}, baseLen * k.RoofShift);
    const float front = S.z * 0.5f, rear = -S.z * 0.5f;
    b.SetColor(Rgb(24, 24, 26));  // bumpers and sills
    // Slightly wider than the shell, so the side faces do not share a plane with it and flicker.
    b.AddBox({0, y0 + lower * 0.16f, front - 0.02f}, {S.x * 1.01f, lower * 0.32f, 0.14f});
    b.AddBox({0, y0 + lower * 0.16f, rear + 0.02f}, {S.x * 1.01f, lower * 0.32f, 0.14f});
    for (float side : {-1.0f, 1.0f}) b.AddBox({side * S.x * 0.5f, y0 + 0.05f, 0}, {0.04f, 0.1f, S.z * 0.6f});
    b.SetColor(Rgb(40, 42, 46));  // grille, and the dark rear panel the tail lamps sit in
    b.AddBox({0, y0 + lower * 0.5f, front + 0.005f}, {S.x * 0.42f, lower * 0.22f, 0.02f});
    b.AddBox({0, y0 + lower * 0.7f, rear - 0.002f}, {S.x * 0.96f, lower * 0.26f, 0.02f});
    b.SetColor(Rgb(150, 152, 158));  // mirrors' arms and exhaust tip read as metal
    // The mirrors sit 0.42 of the cabin length ahead of its centre, just behind the front edge of
    // the cabin base at 0.5.
    for (float side : {-1.0f, 1.0f})
        b.AddBox({side * S.x * 0.52f, y0 + lower + 0.06f, S.z * (k.CabinShift + k.CabinLength * 0.42f)}, {0.1f, 0.08f, 0.12f});
    b.AddCylinder({S.x * 0.3f, y0 + lower * 0.2f, rear - 0.04f}, Vector3::Forward(), 0.04f, 0.12f, 8);
    return b.Build("CarTrim");
}

// Kept apart from the trim because the lamps use their own material and DressCar turns off their
// shadows.
std::shared_ptr<Mesh> LampParts(const Vector3& S, const StyleShape& k) {
    MeshBuilder b;
    const float y0 = -S.y * 0.5f, lower = S.y * k.LowerHeight;
    const float front = S.z * 0.5f, rear = -S.z * 0.5f;
    for (float side : {-1.0f, 1.0f}) {
        b.SetColor(Rgb(255, 248, 220));
        b.AddBox({side * S.x * 0.34f, y0 + lower * 0.68f, front - 0.01f}, {S.x * 0.2f, lower * 0.18f, 0.04f});
        b.SetColor(Rgb(255, 36, 28));
        // The lamp's outer face is 0.026 behind the body's end and the dark panel's only 0.012, so
        // the lamp stands out from it. Both are centred at 0.7 of the lower height.
        b.AddBox({side * S.x * 0.36f, y0 + lower * 0.7f, rear - 0.006f}, {S.x * 0.2f, lower * 0.17f, 0.04f});
    }
    return b.Build("CarLamps");
}

std::shared_ptr<Mesh> WheelModel(float radius, float width) {
    // About 90 triangles: eight cars show 32 wheels, and a software rasteriser feels each one.
    MeshBuilder b;
    b.SetColor(Rgb(22, 22, 22));
    b.AddCylinder({}, Vector3::Right(), radius, width, 12, false);
    b.SetColor(Rgb(170, 172, 178));
    // The hub is 0.02 wider than the tyre and the spokes 0.04 wider, so each layer stands 0.01
    // further out on both faces and stays visible.
    b.AddCylinder({}, Vector3::Right(), radius * 0.64f, width + 0.02f, 8);
    b.SetColor(Rgb(60, 62, 66));
    // Three spokes across both faces so the spin shows.
    for (int i = 0; i < 3; ++i) {
        // Each bar crosses the whole hub, so turns of 0, 60 and 120 degrees about the axle give
        // six evenly spaced arms.
        b.SetTransform(Matrix4x4::TRS({}, Quaternion::Euler(i * 60.0f, 0, 0), {1, 1, 1}));
        b.AddBox({}, {width + 0.04f, radius * 1.1f, radius * 0.14f});
    }
    b.ResetTransform();
    return b.Build("Wheel");
}

// A flat ellipse whose vertex alpha fades from 0.55 in the centre through 0.42 at 70 percent of
// the radius to 0 at the rim. Vertex 0 is the centre, 1 to 20 the inner ring and 21 to 40 the
// outer; the index loop depends on that order.
std::shared_ptr<Mesh> ShadowDisc(float halfWidth, float halfLength) {
    auto mesh = std::make_shared<Mesh>("ShadowBlob");
    const int n = 20;
    mesh->Vertices.push_back({0, 0, 0});
    mesh->Colors.push_back(Color(0, 0, 0, 0.55f));
    for (int ring = 1; ring <= 2; ++ring) {
        float scale = ring == 1 ? 0.7f : 1.0f;
        float alpha = ring == 1 ? 0.42f : 0.0f;
        for (int i = 0; i < n; ++i) {
            float a = 2.0f * Mathf::PI * i / n;
            mesh->Vertices.push_back({std::cos(a) * halfWidth * scale, 0, std::sin(a) * halfLength * scale});
            mesh->Colors.push_back(Color(0, 0, 0, alpha));
        }
    }
    for (int i = 0; i < n; ++i) {
        // The remainder closes the ring: i = 19 gives a = 20, b = 1, c = 40 and d = 21.
        uint32_t a = 1 + i, b = 1 + (i + 1) % n;
        // In all three triangles the corner order makes the edge cross product point up; swapping
        // two corners would turn that face to the ground.
        mesh->Indices.insert(mesh->Indices.end(), {0u, b, a});
        uint32_t c = 1 + n + i, d = 1 + n + (i + 1) % n;
        mesh->Indices.insert(mesh->Indices.end(), {a, b, d, a, d, c});
    }
    mesh->RecalculateNormals();
    mesh->MarkChanged();
    return mesh;
}

MeshRenderer* Part(const char* name, Transform* parent, std::shared_ptr<Mesh> mesh, const std::shared_ptr<Material>& mat) {
    MeshRenderer* r = CreateMeshObject(name, parent, std::move(mesh), mat);
    return r;
}

}  // namespace

// Style comes from a valid "look" entry, else from a word in the name, else from a hash of the
// name. An entry of the wrong type or an unknown style counts as absent, and style and spoiler are
// judged separately, so one can be given without the other.
CarLook CarLookFromJson(const nlohmann::json& car, const std::string& name) {
    CarLook look;
    static const std::pair<const char*, CarBodyStyle> kStyles[] = {{"sedan", CarBodyStyle::Sedan},
                                                                   {"sport", CarBodyStyle::Sport},
                                                                   {"hatch", CarBodyStyle::Hatch},
                                                                   {"muscle", CarBodyStyle::Muscle},
                                                                   {"pickup", CarBodyStyle::Pickup}};
    bool styled = false, spoilerSet = false;
    if (car.is_object() && car.contains("look") && car["look"].is_object()) {
        const auto& l = car["look"];
        if (l.contains("style") && l["style"].is_string())
            for (const auto& [key, style] : kStyles)
                if (l["style"].get<std::string>() == key) {
                    look.Style = style;
                    styled = true;
                }
        if (l.contains("spoiler") && l["spoiler"].is_boolean()) {
            look.Spoiler = l["spoiler"].get<bool>();
            spoilerSet = true;
        }
    }
    std::string lower;
    // The cast matters: tolower is undefined for the negative values a plain char can hold.
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!styled) {
        // No style given: the car's own name says what it is ("Car/Coupe", "Car/Hatch", ...).
        static const std::pair<const char*, CarBodyStyle> kWords[] = {
            {"coupe", CarBodyStyle::Sport}, {"sport", CarBodyStyle::Sport},
            {"hatch", CarBodyStyle::Hatch}, {"rally", CarBodyStyle::Hatch},   {"muscle", CarBodyStyle::Muscle},
            {"v8", CarBodyStyle::Muscle},   {"pickup", CarBodyStyle::Pickup}, {"truck", CarBodyStyle::Pickup},
            {"sedan", CarBodyStyle::Sedan}};
        // The first word in table order wins, not the first in the name: "Truck Sport" becomes
        // Sport. Matches inside longer words count too.
        for (const auto& [word, style] : kWords)
            if (!styled && lower.find(word) != std::string::npos) {
                look.Style = style;
                styled = true;
            }
        if (!styled) {
            unsigned h = 2166136261u;  // FNV-1a of the name: a stable pick per car
            // Relies on unsigned arithmetic wrapping around. It hashes the name as given, so
            // unlike the word search it depends on upper and lower case.
            for (unsigned char c : name) h = (h ^ c) * 16777619u;
            // Remainders 0 to 3 reach the first four rows, so Pickup has to stay last in kStyles,
            // and reordering the rows changes the style of cars picked this way.
            look.Style = kStyles[h % 4].second;  // no pickups unless asked for
        }
    }
    // Has to follow the style choice, which the default depends on. "rally" is tested separately
    // because that word maps to Hatch, which has no spoiler by default.
    if (!spoilerSet)
        look.Spoiler = look.Style == CarBodyStyle::Sport || look.Style == CarBodyStyle::Muscle ||
                       lower.find("rally") != std::string::npos;
    return look;
}

// Without a child named "Body" it returns empty parts and changes nothing. Other gaps are
// tolerated: no box collider means the default size, a missing wheel view is skipped, and a
// missing wheel collider means radius 0.33. Meant to run once per car, as each call creates the
// child parts again.
CarVisualParts DressCar(GameObject& carRoot, const CarLook& look) {
    CarVisualParts parts;
    Transform& root = carRoot.GetTransform();
    Transform* bodyT = root.Find("Body");
    if (!bodyT) return parts;
    GameObject* body = bodyT->GetGameObject();
    Vector3 size(1.8f, 0.8f, 4.2f);
    if (auto* box = body->GetComponent<BoxCollider>()) size = box->Size();
    const StyleShape shape = ShapeOf(look.Style);

    MeshRenderer* shell = AddMeshRenderer(*body, BodyShell(size, look, shape), Palette::CarPaint());
    MaterialPropertyBlock paint;
    // The same "_Color" override that SetColorForMaskMaterial writes, so a later SetColor replaces
    // this first paint.
    paint.SetColor("_Color", look.Paint);
    shell->SetPropertyBlock(paint);
    if (!body->GetComponent<SetColorForMaskMaterial>()) body->AddComponent<SetColorForMaskMaterial>();
    Part("GlassAndTrim", bodyT, GlassAndTrim(size, shape), Palette::Glass());
    MeshRenderer* lamps = Part("Lamps", bodyT, LampParts(size, shape), Palette::Lamps());
    lamps->CastShadows = false;
    parts.Body = body;

    static const char* kWheels[4] = {"FL", "FR", "RL", "RR"};
    for (const char* w : kWheels) {
        Transform* view = root.Find(std::string("WheelView_") + w);
        if (!view) continue;
        float radius = 0.33f;
        if (Transform* collider = root.Find(std::string("Wheel_") + w))
            if (auto* wc = collider->GetGameObject()->GetComponent<WheelCollider>()) radius = wc->Radius();
        Part("WheelModel", view, WheelModel(radius, look.TyreWidth), Palette::Trim());
    }

    // Hung on the root, not the body, so body roll does not tilt it. The factors are half extents:
    // a 1.8 by 4.2 body gets a disc 2.448 wide and 5.04 long, letting the faded rim reach past the
    // car.
    MeshRenderer* blob = Part("ShadowBlob", &root, ShadowDisc(size.x * 0.68f, size.z * 0.6f), Palette::Shadow());
    blob->GetGameObject()->GetTransform().SetLocalPosition({0, 0.04f, 0});
    blob->CastShadows = false;
    blob->ReceiveShadows = false;
    parts.Projector = blob->GetGameObject();
    return parts;
}
