// Reading the "car" object of a car file into CarTemplateData, with every fault collected.
#include <algorithm>
#include <cmath>

#include "game/config/ContentReader.h"
#include "game/content/CarTemplateData.h"
#include "game/vehicle/VehicleMath.h"

using nlohmann::json;

namespace {

constexpr float kMaxGearingSpeed = 600.0f;  // km/h

// Ranges across fields that single ranges cannot express: a car outside them flies, sinks or
// never moves (docs/content.md, "Cars that can be raced").
void CheckCarPhysics(GameBalance::ContentReader& r, const CarTemplateData& d) {
    using GameBalance::ContentReader;
    const CarConfig& c = d.Config;
    const CarWheelLayout& w = d.Wheels;
    // Centre of mass: inside the car seen from above, at most 1 m below the ground (a usual way
    // to steady a car) and not above the roof.
    const float halfWidth = std::max(w.HalfTrack, 0.5f * d.BodySize.x);
    // Body box and axles both count towards the length, and whichever reaches further sets the
    // limit. With the default layout the body wins: 0 + 0.5 × 4.2 = 2.1 m against an axle at 1.3
    // m, so z may run from -2.1 to 2.1.
    const float front = std::max(w.FrontZ, d.BodyCenter.z + 0.5f * d.BodySize.z);
    const float rear = std::min(w.RearZ, d.BodyCenter.z - 0.5f * d.BodySize.z);
    const float roof = d.BodyCenter.y + 0.5f * d.BodySize.y;
    const Vector3& com = d.CenterOfMass;
    if (std::fabs(com.x) > halfWidth || com.z > front || com.z < rear || com.y < -1.0f || com.y > roof)
        r.Fail("car.centerOfMass", "must lie inside the car: x within " + ContentReader::Plain(-halfWidth) + ".." +
                                       ContentReader::Plain(halfWidth) + ", y within -1.." + ContentReader::Plain(roof) +
                                       ", z within " + ContentReader::Plain(rear) + ".." + ContentReader::Plain(front));
    // The springs must carry the car: its weight on one wheel compresses the spring less than
    // the whole travel.
    const float sag = d.Mass * 9.81f / (4.0f * w.Spring);
    // With the defaults the sag is 1200 × 9.81 / (4 × 35000) = 0.084 m, well within the 0.2 m of
    // travel. The load is taken as shared equally by four wheels, wherever the centre of mass
    // lies.
    if (w.Spring > 0.0f && sag > w.SuspensionDistance)
        r.Fail("car.wheels.spring", "too soft for a " + ContentReader::Plain(d.Mass) + " kg car: its weight needs " +
                                        ContentReader::Plain(std::round(sag * 100.0f) / 100.0f) +
                                        " m of spring travel, the suspension has " +
                                        ContentReader::Plain(w.SuspensionDistance) + " m");
    // Gearing: in top gear at maxRPM the wheels turn no faster than 600 km/h of road. The engine
    // follows the driven wheels after the first one over their count (docs/cars.md), so with n
    // driven wheels a wheel turns n / (n - 1) times engine rpm over the ratio.
    if (!c.GearsRatio.empty() && c.MainRatio > 0.0f) {
        // Both ends of the range are inclusive, hence the + 1 in the wheel count. The enclosing
        // test matters too: min_element on an empty list would give an end iterator that must not
        // be dereferenced.
        int first = 0, last = 0;
        VehicleMath::DriveWheelRange(c.DriveType, first, last);
        const float n = static_cast<float>(last - first + 1);
        // The top gear is the smallest ratio, wherever it stands in the list, because the list is
        // not required to be sorted.
        const float top = *std::min_element(c.GearsRatio.begin(), c.GearsRatio.end()) * c.MainRatio;
        // Two driven wheels give a factor of 2 and four give 4/3. The max keeps a single driven
        // wheel from dividing by zero.
        const float wheelRpm = c.MaxRPM / top * n / std::max(1.0f, n - 1.0f);
        // Revolutions per minute become metres per second, then km/h. For example, 6000 rpm
        // through an overall ratio of 4 with two driven wheels is 3000 wheel rpm, which at a
        // radius of 0.33 m comes to about 373 km/h and passes.
        const float kmh = wheelRpm / 60.0f * 2.0f * 3.14159265f * w.Radius * 3.6f;
        if (kmh > kMaxGearingSpeed)
            r.Fail("car.gearsRatio", "the top gear would turn the wheels at " + ContentReader::Plain(std::round(kmh)) +
                                         " km/h at maxRPM; a car stays below " + ContentReader::Plain(kMaxGearingSpeed) +
                                         " km/h");
    }
    // Equal shift points fail as well, since the first comparison is strict. A manual gearbox
    // skips the test, so its shift points may be in any order.
    if (c.AutomaticGearBox && !(c.RpmToPrevGear < c.RpmToNextGear && c.RpmToNextGear <= c.MaxRPM))
        r.Fail("car.rpmToNextGear", "an automatic gearbox shifts down below rpmToPrevGear and up above it, at most at maxRPM");
}

}  // namespace

// Reading goes on after a fault, so one pass can report several. Fields of out may therefore be
// partly filled when the result is false, and the caller must then discard it. Values that out
// already holds serve as defaults, and the checks across fields use them too.
bool ReadCarTemplateData(const std::string& file, const json& car, CarTemplateData& out,
                         std::vector<std::string>& errors) {
    GameBalance::ContentReader r(file, errors);
    const std::string p = "car";
    // A new setting needs its key in this list as well as a read below.
    r.OnlyKeys(car, p, {"maxSteerAngle", "driveType", "automaticGearBox", "maxMotorTorque", "motorTorqueFromRpmCurve",
                        "maxRPM", "minRPM", "cutOffRPM", "cutOffOffsetRPM", "cutOffTime", "probabilityBackfire",
                        "rpmToNextGear", "rpmToPrevGear", "maxForwardSlipToBlockChangeGear",
                        "rpmEngineToRpmWheelsLerpSpeed", "gearsRatio", "mainRatio", "reversGearRatio",
                        "maxBrakeTorque", "targetSpeedIfBrakingGround", "brakingSpeedOneWheelTime", "mass", "drag", "body",
                        "centerOfMass", "wheels", "exhausts"});
    CarConfig& c = out.Config;
    r.Float(car, p, "maxSteerAngle", c.MaxSteerAngle, 1.0f, 60.0f);
    // Starts from the current drive type's name, and parsing happens only when String reports
    // success, so otherwise the config keeps the type it had.
    std::string drive = DriveTypeName(c.DriveType);
    if (r.String(car, p, "driveType", drive) && !ParseDriveType(drive.c_str(), c.DriveType))
        r.Fail("car.driveType", "must be \"AWD\", \"FWD\" or \"RWD\"");
    r.Bool(car, p, "automaticGearBox", c.AutomaticGearBox);
    r.Float(car, p, "maxMotorTorque", c.MaxMotorTorque, 1.0f, 5000.0f, true);
    if (const json* curve = r.Array(car, p, "motorTorqueFromRpmCurve", true)) {
        std::vector<std::pair<float, float>> points;
        // Below the smallest allowed time, so a first key at 0 passes the test for increasing
        // times.
        float lastTime = -1.0f;
        for (size_t i = 0; i < curve->size(); ++i) {
            const json& k = (*curve)[i];
            const std::string f = "car.motorTorqueFromRpmCurve[" + std::to_string(i) + "]";
            if (!k.is_array() || k.size() != 2 || !k[0].is_number() || !k[1].is_number()) {
                r.Fail(f, "expected [thousands of rpm, factor]");
                continue;
            }
            float t = 0.0f, v = 0.0f;
            if (!r.FloatValue(k[0], f, t) || !r.FloatValue(k[1], f, v)) continue;
            if (t < 0.0f || t > 30.0f || v < 0.0f || v > 10.0f) {
                r.Fail(f, "expected 0..30 thousand rpm and a factor 0..10");
                continue;
            }
            // An out-of-order key is reported but still kept, and the next key is compared with
            // it: times 1, 3, 2, 2.5 give one fault, at the 2. Keys rejected earlier in the loop
            // do not move lastTime.
            if (t <= lastTime) r.Fail("car.motorTorqueFromRpmCurve[" + std::to_string(i) + "]", "times must increase");
            lastTime = t;
            points.emplace_back(t, v);
        }
        // Tests the accepted keys, not the file's array, so a curve whose keys were all rejected
        // gets this fault in addition to theirs.
        if (points.empty()) r.Fail("car.motorTorqueFromRpmCurve", "needs at least one key");
        c.MotorTorqueFromRpmCurve = AnimationCurve::Smooth(points);
    }
    r.Float(car, p, "maxRPM", c.MaxRPM, 100.0f, 30000.0f);
    r.Float(car, p, "minRPM", c.MinRPM, 0.0f, 30000.0f);
    r.Float(car, p, "cutOffRPM", c.CutOffRPM, 100.0f, 30000.0f);
    r.Float(car, p, "cutOffOffsetRPM", c.CutOffOffsetRPM, 0.0f, 30000.0f);
    r.Float(car, p, "cutOffTime", c.CutOffTime, 0.0f, 10.0f);
    r.Float(car, p, "probabilityBackfire", c.ProbabilityBackfire, 0.0f, 1.0f);
    r.Float(car, p, "rpmToNextGear", c.RpmToNextGear, 0.0f, 30000.0f);
    r.Float(car, p, "rpmToPrevGear", c.RpmToPrevGear, 0.0f, 30000.0f);
    r.Float(car, p, "maxForwardSlipToBlockChangeGear", c.MaxForwardSlipToBlockChangeGear, 0.0f, 100.0f);
    r.Float(car, p, "rpmEngineToRpmWheelsLerpSpeed", c.RpmEngineToRpmWheelsLerpSpeed, 0.0f, 1000.0f);
    if (const json* gears = r.Array(car, p, "gearsRatio", true)) {
        // The file's gears replace those already in the config instead of being added to them.
        c.GearsRatio.clear();
        for (size_t i = 0; i < gears->size(); ++i) {
            const json& g = (*gears)[i];
            const std::string f = "car.gearsRatio[" + std::to_string(i) + "]";
            float ratio = 0.0f;
            if (!g.is_number()) {
                r.Fail(f, "must be a number 0.1..20");
                continue;
            }
            if (!r.FloatValue(g, f, ratio)) continue;
            // Written as a negated range so that a NaN would fail too.
            if (!(ratio >= 0.1f && ratio <= 20.0f)) {
                r.Fail(f, GameBalance::ContentReader::Plain(g.get<double>()) + " is out of range 0.1..20");
                continue;
            }
            c.GearsRatio.push_back(ratio);
        }
        // Looks at the file's array, unlike the curve above: a list holding only bad ratios gets
        // just the faults of its entries.
        if (gears->empty()) r.Fail("car.gearsRatio", "needs at least one gear");
    }
    r.Float(car, p, "mainRatio", c.MainRatio, 0.5f, 20.0f, true);
    // The range -20..20 lets either sign through but also includes zero, so the gap around it is
    // shut here: -0.05 fails, while -0.1 in single precision is accepted.
    if (r.Float(car, p, "reversGearRatio", c.ReversGearRatio, -20.0f, 20.0f, true) && std::fabs(c.ReversGearRatio) < 0.1f)
        r.Fail("car.reversGearRatio", "must be at least 0.1 either way: the car needs a reverse gear");
    r.Float(car, p, "maxBrakeTorque", c.MaxBrakeTorque, 1.0f, 100000.0f);
    r.Float(car, p, "targetSpeedIfBrakingGround", c.TargetSpeedIfBrakingGround, 0.0f, 1000.0f);
    r.Float(car, p, "brakingSpeedOneWheelTime", c.BrakingSpeedOneWheelTime, 0.0f, 1000.0f);
    // Compared only after both have been read, and equal values fail. A file that sets just one of
    // them is checked against the config's existing value for the other.
    if (c.MinRPM >= c.MaxRPM) r.Fail("car.minRPM", "must be below maxRPM");

    r.Float(car, p, "mass", out.Mass, 200.0f, 10000.0f, true);
    r.Float(car, p, "drag", out.Drag, 0.0f, 10.0f);
    if (const json* body = r.Object(car, p, "body", true)) {
        r.OnlyKeys(*body, "car.body", {"center", "size"});
        r.Vector(*body, "car.body", "center", out.BodyCenter, 20.0f);
        r.Vector(*body, "car.body", "size", out.BodySize, 20.0f);
        // The reader gets only the 20 m limit, so the lower bound is enforced here. It also
        // rejects negative edges, which would turn the box inside out.
        if (!(out.BodySize.x >= 0.3f && out.BodySize.y >= 0.3f && out.BodySize.z >= 0.3f))
            r.Fail("car.body.size", "every edge must be 0.3..20 m");
    }
    // The 20 m limit is only a coarse one; CheckCarPhysics later narrows it to the car's own
    // outline.
    r.Vector(car, p, "centerOfMass", out.CenterOfMass, 20.0f);
    if (const json* w = r.Object(car, p, "wheels", true)) {
        const std::string wp = "car.wheels";
        CarWheelLayout& l = out.Wheels;
        r.OnlyKeys(*w, wp, {"frontZ", "rearZ", "halfTrack", "mountY", "radius", "mass", "suspensionDistance", "spring",
                            "damper", "targetPosition", "forceAppPointDistance", "dampingRate",
                            "slipForGenerateParticle"});
        r.Float(*w, wp, "frontZ", l.FrontZ, -20.0f, 20.0f, true);
        r.Float(*w, wp, "rearZ", l.RearZ, -20.0f, 20.0f, true);
        r.Float(*w, wp, "halfTrack", l.HalfTrack, 0.1f, 5.0f, true);
        r.Float(*w, wp, "mountY", l.MountY, 0.0f, 5.0f);
        r.Float(*w, wp, "radius", l.Radius, 0.1f, 1.5f, true);
        r.Float(*w, wp, "mass", l.Mass, 1.0f, 500.0f);
        r.Float(*w, wp, "suspensionDistance", l.SuspensionDistance, 0.01f, 2.0f);
        // Passing this range is not enough: at 1000 N/m even a 200 kg car sags 200 × 9.81 / 4000 =
        // 0.49 m, which CheckCarPhysics then compares with the travel.
        r.Float(*w, wp, "spring", l.Spring, 1000.0f, 1e7f);
        r.Float(*w, wp, "damper", l.Damper, 0.0f, 1e6f);
        r.Float(*w, wp, "targetPosition", l.TargetPosition, 0.0f, 1.0f);
        r.Float(*w, wp, "forceAppPointDistance", l.ForceAppPointDistance, -5.0f, 5.0f);
        r.Float(*w, wp, "dampingRate", l.DampingRate, 0.0f, 1000.0f);
        r.Float(*w, wp, "slipForGenerateParticle", l.SlipForGenerateParticle, 0.0f, 100.0f);
        // Each axle may lie anywhere in -20..20, so only this comparison keeps them in order.
        // Axles at the same z fail too.
        if (l.FrontZ <= l.RearZ) r.Fail("car.wheels.frontZ", "must be ahead of rearZ");
    }
    if (const json* ex = r.Array(car, p, "exhausts")) {
        for (size_t i = 0; i < ex->size(); ++i) {
            const json& e = (*ex)[i];
            const std::string f = "car.exhausts[" + std::to_string(i) + "]";
            // The order of the tests matters: size and number types are checked first because
            // get<double>() throws on a value that is not a number.
            if (!e.is_array() || e.size() != 3 || !e[0].is_number() || !e[1].is_number() || !e[2].is_number() ||
                std::fabs(e[0].get<double>()) > 20.0 || std::fabs(e[1].get<double>()) > 20.0 ||
                std::fabs(e[2].get<double>()) > 20.0) {
                r.Fail(f, "expected [x, y, z], each within -20..20 m");
                continue;
            }
            // Points are appended without clearing the list, so out should come in with no
            // exhausts, as the fresh CarTemplateData of each preset does.
            out.Exhausts.emplace_back(e[0].get<float>(), e[1].get<float>(), e[2].get<float>());
        }
    }
    // Has to come last, as it relates mass, body, wheels and gearing to each other. It also runs
    // after earlier faults, so one bad value may lead to a second message here.
    CheckCarPhysics(r, out);
    // Asks the reader, not the errors list, because RegisterCarTemplates passes the same list for
    // every car and it may already hold another car's faults.
    return r.Faults() == 0;
}

