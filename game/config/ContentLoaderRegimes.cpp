// The regime records: regimes/*.json with their AI and wheel blocks.
#include "game/config/ContentLoaderInternal.h"

#include "engine/core/Format.h"

namespace GameBalance::ContentLoading {

// ---- regimes -------------------------------------------------------------------------------

void Loader::ReadAi(ContentReader& r, const json& obj, const std::string& path, RegimeSettings::AiConfig& ai) {
    // The keys must be spelled exactly as here, "reverceWaitTime" and "lookAngleSppedFactor"
    // included. A new setting needs both an entry in this list and a read below.
    r.OnlyKeys(obj, path, {"maxSpeed", "minSpeed", "accelSensitivity", "brakeSensitivity", "reverceWaitTime",
                           "reverceTime", "betweenReverceTimeForReset", "offsetToFirstTargetPoint",
                           "speedFactorToFirstTargetPoint", "offsetToSecondTargetPoint",
                           "speedFactorToSecondTargetPoint", "lookAngleSppedFactor", "setSteerAngleSensitivity"});
    r.Float(obj, path, "maxSpeed", ai.MaxSpeed, 0.0f, 1000.0f);
    r.Float(obj, path, "minSpeed", ai.MinSpeed, 0.0f, 1000.0f);
    // Compares the values held after both reads, so a file that gives only one of them is still
    // checked against the other's current value. Equal speeds pass; a minimum of 80 with a maximum
    // of 60 fails.
    if (ai.MinSpeed > ai.MaxSpeed) r.Fail(path + ".minSpeed", "must not exceed maxSpeed");
    r.Float(obj, path, "accelSensitivity", ai.AccelSensitivity, 0.0f, 100.0f);
    r.Float(obj, path, "brakeSensitivity", ai.BrakeSensitivity, 0.0f, 100.0f);
    r.Float(obj, path, "reverceWaitTime", ai.ReverceWaitTime, 0.0f, 600.0f);
    r.Float(obj, path, "reverceTime", ai.ReverceTime, 0.0f, 600.0f);
    r.Float(obj, path, "betweenReverceTimeForReset", ai.BetweenReverceTimeForReset, 0.0f, 600.0f);
    // Offsets and speed factors may be negative, unlike the speeds, sensitivities and times above.
    r.Float(obj, path, "offsetToFirstTargetPoint", ai.OffsetToFirstTargetPoint, -1000.0f, 1000.0f);
    r.Float(obj, path, "speedFactorToFirstTargetPoint", ai.SpeedFactorToFirstTargetPoint, -100.0f, 100.0f);
    r.Float(obj, path, "offsetToSecondTargetPoint", ai.OffsetToSecondTargetPoint, -1000.0f, 1000.0f);
    r.Float(obj, path, "speedFactorToSecondTargetPoint", ai.SpeedFactorToSecondTargetPoint, -100.0f, 100.0f);
    r.Float(obj, path, "lookAngleSppedFactor", ai.LookAngleSppedFactor, -1000.0f, 1000.0f);
    r.Float(obj, path, "setSteerAngleSensitivity", ai.SetSteerAngleSensitivity, 0.0f, 1000.0f);
}

// Reads the wheel block of one axle. ReadRegime calls it once for the front and once for the rear,
// and path tells them apart in faults, as in "rearWheels.mass".
void Loader::ReadWheel(ContentReader& r, const json& obj, const std::string& path,
                       ZR_Physics::ZR_WheelColliderConfig& w) {
    r.OnlyKeys(obj, path, {"isFullConfig", "mass", "radius", "wheelDampingRate", "suspensionDistance",
                           "forceAppPointDistance", "center", "spring", "damper", "targetPoint", "forwardFriction",
                           "sidewaysFriction"});
    r.Bool(obj, path, "isFullConfig", w.IsFullConfig);
    r.Float(obj, path, "mass", w.Mass, 0.0f, 10000.0f);
    r.Float(obj, path, "radius", w.Radius, 0.0f, 10.0f);
    r.Float(obj, path, "wheelDampingRate", w.WheelDampingRate, 0.0f, 1e6f);
    r.Float(obj, path, "suspensionDistance", w.SuspensionDistance, 0.0f, 10.0f);
    r.Float(obj, path, "forceAppPointDistance", w.ForceAppPointDistance, -10.0f, 10.0f);
    r.Vector(obj, path, "center", w.Center);
    // From spring to sidewaysFriction the values are fractions from 0 to 1, not physical units: a
    // spring of 0.5 is in range, one of 35000 is not.
    r.Float(obj, path, "spring", w.Spring, 0.0f, 1.0f);
    r.Float(obj, path, "damper", w.Damper, 0.0f, 1.0f);
    r.Float(obj, path, "targetPoint", w.TargetPoint, 0.0f, 1.0f);
    r.Float(obj, path, "forwardFriction", w.ForwardFriction, 0.0f, 1.0f);
    r.Float(obj, path, "sidewaysFriction", w.SidewaysFriction, 0.0f, 1.0f);
    // The ranges above accept 0 for mass and radius, so a partial configuration may hold zeros; a
    // full one needs both above 0. Writing the test as !(x > 0) makes it catch NaN too.
    if (w.IsFullConfig) {
        if (!(w.Mass > 0.0f)) r.Fail(path + ".mass", "must be above 0 in a full configuration");
        if (!(w.Radius > 0.0f)) r.Fail(path + ".radius", "must be above 0 in a full configuration");
    }
}

// Reads one regime file into a record of the class its type calls for, and keeps its car names for
// Resolve, since cars are read after regimes. Only an unreadable file or a bad name stops it
// early; other faults are collected and the regime is still stored.
void Loader::ReadRegime(const fs::path& file) {
    ContentReader r(file.string(), m_Errors);
    json j;
    if (!r.ParseFile(j)) {
        m_UnreadRegimes.insert(file.stem().string());
        return;
    }
    const std::string name = file.stem().string();
    if (!CheckAssetName(r, name)) return;
    // A bad type is a fault; the rest of the file is still read (as a race regime) so that all
    // of its faults come at once and references to it resolve.
    std::string type = "race";
    // The comparison runs only if a type was read, so a missing type does not also get the "must
    // be" fault.
    if (r.String(j, "", "type", type, true) && type != "race" && type != "drift") {
        r.Fail("type", "must be \"race\" or \"drift\"");
        type = "race";
    }
    RegimeSettings* regime = nullptr;
    DriftRegimeSettings* drift = nullptr;
    // For a drift regime both pointers refer to the same record: regime serves the shared fields
    // and drift the extra ones. For a race regime drift stays null, which the drift block below
    // relies on.
    if (type == "drift")
        regime = drift = Make<DriftRegimeSettings>(name, file.string());
    else
        regime = Make<RegimeSettings>(name, file.string());

    // One list serves both types. "drift" is accepted for a race regime here so that the check
    // further down can give a more exact reason.
    r.OnlyKeys(j, "", {"type", "sceneName", "caption", "image", "availableCars", "aiConfig",
                       "enableSteerAngleMultiplier", "minSteerAngleMultiplier", "maxSteerAngleMultiplier",
                       "maxSpeedForMinAngleMultiplier", "steerAngleChangeSpeed", "minSpeedForSteerHelp",
                       "helpSteerPower", "oppositeAngularVelocityHelpPower", "positiveAngularVelocityHelpPower",
                       "maxAngularVelocityHelpAngle", "angularVelucityInMaxAngle", "angularVelucityInMinAngle",
                       "handBrakeForwardStiffness", "handBrakeSidewaysStiffness", "frontWheels", "rearWheels",
                       "drift"});
    RegimeSettings& g = *regime;
    r.String(j, "", "sceneName", g.m_RegimeSceneName, true, true);
    r.String(j, "", "caption", g.m_RegimeCaption, true, true);
    r.String(j, "", "image", g.m_RegimeImage);
    RegimeEntry entry{regime, {}};
    std::vector<std::string> cars;
    // Each name keeps its position, so an unknown second car is reported by Resolve as
    // "availableCars[1]".
    if (r.StringList(j, "", "availableCars", cars))
        for (size_t i = 0; i < cars.size(); ++i)
            entry.cars.push_back({r.File(), Format("availableCars[{0}]", static_cast<int>(i)), cars[i]});
    // The AI block may be left out, while the two wheel blocks below are required.
    if (const json* ai = r.Object(j, "", "aiConfig")) ReadAi(r, *ai, "aiConfig", g.m_AiConfog);
    r.Bool(j, "", "enableSteerAngleMultiplier", g.m_EnableSteerAngleMultiplier);
    r.Float(j, "", "minSteerAngleMultiplier", g.m_MinSteerAngleMultiplier, 0.0f, 10.0f);
    r.Float(j, "", "maxSteerAngleMultiplier", g.m_MaxSteerAngleMultiplier, 0.0f, 10.0f);
    // Equal multipliers are accepted and leave no spread between the two limits.
    if (g.m_MinSteerAngleMultiplier > g.m_MaxSteerAngleMultiplier)
        r.Fail("minSteerAngleMultiplier", "must not exceed maxSteerAngleMultiplier");
    // The range starts at 0.001 rather than 0, so an accepted speed is always above zero.
    r.Float(j, "", "maxSpeedForMinAngleMultiplier", g.m_MaxSpeedForMinAngleMultiplier, 0.001f, 1000.0f);
    r.Float(j, "", "steerAngleChangeSpeed", g.m_SteerAngleChangeSpeed, 0.0f, 1000.0f);
    r.Float(j, "", "minSpeedForSteerHelp", g.m_MinSpeedForSteerHelp, 0.0f, 1000.0f);
    r.Float(j, "", "helpSteerPower", g.m_HelpSteerPower, 0.0f, 100.0f);
    r.Float(j, "", "oppositeAngularVelocityHelpPower", g.m_OppositeVelocityHelpPower, 0.0f, 100.0f);
    r.Float(j, "", "positiveAngularVelocityHelpPower", g.m_PositiveAngularVelocityHelpPower, 0.0f, 100.0f);
    r.Float(j, "", "maxAngularVelocityHelpAngle", g.m_MaxAngularVelocityHelpAngle, 0.0f, 180.0f);
    r.Float(j, "", "angularVelucityInMaxAngle", g.m_AngularVelucityInMaxAngle, 0.0f, 100.0f);
    r.Float(j, "", "angularVelucityInMinAngle", g.m_AngularVelucityInMinAngle, 0.0f, 100.0f);
    r.Float(j, "", "handBrakeForwardStiffness", g.m_HandBrakeForwardStiffness, 0.0f, 10.0f);
    r.Float(j, "", "handBrakeSidewaysStiffness", g.m_HandBrakeSidewaysStiffness, 0.0f, 10.0f);
    if (const json* w = r.Object(j, "", "frontWheels", true)) ReadWheel(r, *w, "frontWheels", g.m_FrontWheelsConfig);
    if (const json* w = r.Object(j, "", "rearWheels", true)) ReadWheel(r, *w, "rearWheels", g.m_RearWheelsConfig);
    if (const json* d = r.Object(j, "", "drift")) {
        // A file whose bad type was replaced by "race" also ends up here, so with a drift block it
        // gets two faults: one for the type and one for the block.
        if (!drift) {
            r.Fail("drift", "only a regime of type \"drift\" has drift constants");
        } else {
            r.OnlyKeys(*d, "drift", {"waitDriftTime", "waitEndDriftTime", "minAngle", "maxAngle", "minSpeed",
                                     "scorePerMeter", "maxMultiplier", "minScoreForIncMultiplier",
                                     "moneyForDriftMultiplier"});
            r.Float(*d, "drift", "waitDriftTime", drift->m_WaitDriftTime, 0.0f, 60.0f);
            r.Float(*d, "drift", "waitEndDriftTime", drift->m_WaitEndDriftTime, 0.0f, 60.0f);
            r.Float(*d, "drift", "minAngle", drift->m_MinAngle, 0.0f, 180.0f);
            r.Float(*d, "drift", "maxAngle", drift->m_MaxAngle, 0.0f, 180.0f);
            // As with the speeds in ReadAi, this compares the values after both reads, whichever
            // of the two the file gives.
            if (drift->m_MinAngle > drift->m_MaxAngle) r.Fail("drift.minAngle", "must not exceed drift.maxAngle");
            r.Float(*d, "drift", "minSpeed", drift->m_MinSpeed, 0.0f, 1000.0f);
            r.Float(*d, "drift", "scorePerMeter", drift->m_ScorePerMeter, 0.0f, 1e6f);
            // A multiplier limit of 1 is the lowest accepted; 0 is out of range.
            r.Int(*d, "drift", "maxMultiplier", drift->m_MaxMultiplier, 1, 100);
            r.Float(*d, "drift", "minScoreForIncMultiplier", drift->m_MinScoreForIncMultiplier, 1.0f, 1e9f);
            r.Float(*d, "drift", "moneyForDriftMultiplier", drift->m_MoneyForDriftMultiplier, 0.0f, 1000.0f);
        }
    }
    // Stored even with faults, so that references to this regime resolve without follow-on errors;
    // the load still fails because the error list is not empty. No duplicate check is needed:
    // regimes come from a single folder, where two .json files cannot share a stem.
    m_Regimes[name] = std::move(entry);
}

}  // namespace GameBalance::ContentLoading
