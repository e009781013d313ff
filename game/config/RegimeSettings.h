#pragma once
// A regime: how races of a kind are run (scene on top of the track, cars, steering help, hand
// brake, wheel set-up, computer-driver tuning). A DriftRegimeSettings record makes a drift race.
// Speeds in km/h, angles in degrees, rotation rates in rad/s.
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "game/config/DataAsset.h"
#include "game/config/ZR_WheelColliderConfig.h"

namespace GameBalance {

class CarPreset;

class RegimeSettings : public DataAsset {
public:
    /// Tuning of the computer drivers of a regime (see the AI driver for meanings).
    struct AiConfig {
        float MaxSpeed = 160.0f;  ///< km/h
        float MinSpeed = 30.0f;   ///< km/h
        float AccelSensitivity = 1.0f;
        float BrakeSensitivity = 1.0f;
        float ReverceWaitTime = 2.0f;              ///< s
        float ReverceTime = 2.0f;                  ///< s
        float BetweenReverceTimeForReset = 6.0f;   ///< s
        float OffsetToFirstTargetPoint = 5.0f;     ///< m
        float SpeedFactorToFirstTargetPoint = -0.7f;
        float OffsetToSecondTargetPoint = 11.0f;   ///< m
        float SpeedFactorToSecondTargetPoint = 0.6f;
        float LookAngleSppedFactor = 30.0f;
        float SetSteerAngleSensitivity = 5.0f;
        bool operator==(const AiConfig&) const = default;
    };

    using DataAsset::DataAsset;

    const std::string& RegimeSceneName() const { return m_RegimeSceneName; }
    /// The stored car list after dropping empty and destroyed entries (order kept).
    std::vector<Ref<CarPreset>>& AvailableCars();
    /// Appends (duplicates allowed) and purges.
    void AddAvailableCar(CarPreset* car);
    const AiConfig& GetAiConfig() const { return m_AiConfog; }
    const std::string& RegimeCaption() const { return m_RegimeCaption; }
    const std::string& RegimeImage() const { return m_RegimeImage; }
    bool EnableSteerAngleMultiplier() const { return m_EnableSteerAngleMultiplier; }
    float MinSteerAngleMultiplier() const { return m_MinSteerAngleMultiplier; }
    float MaxSteerAngleMultiplier() const { return m_MaxSteerAngleMultiplier; }
    float MaxSpeedForMinAngleMultiplier() const { return m_MaxSpeedForMinAngleMultiplier; }
    float SteerAngleChangeSpeed() const { return m_SteerAngleChangeSpeed; }
    float MinSpeedForSteerHelp() const { return m_MinSpeedForSteerHelp; }
    float HelpSteerPower() const { return m_HelpSteerPower; }
    float OppositeAngularVelocityHelpPower() const { return m_OppositeVelocityHelpPower; }
    float PositiveAngularVelocityHelpPower() const { return m_PositiveAngularVelocityHelpPower; }
    float MaxAngularVelocityHelpAngle() const { return m_MaxAngularVelocityHelpAngle; }
    float AngularVelucityInMaxAngle() const { return m_AngularVelucityInMaxAngle; }
    float AngularVelucityInMinAngle() const { return m_AngularVelucityInMinAngle; }
    float HandBrakeForwardStiffness() const { return m_HandBrakeForwardStiffness; }
    float HandBrakeSidewaysStiffness() const { return m_HandBrakeSidewaysStiffness; }
    const ZR_Physics::ZR_WheelColliderConfig& FrontWheelsConfig() const { return m_FrontWheelsConfig; }
    const ZR_Physics::ZR_WheelColliderConfig& RearWheelsConfig() const { return m_RearWheelsConfig; }

    // Authored (written by the content loader and by tests).
    std::string m_RegimeSceneName;  ///< scene loaded on top of the track scene
    std::vector<Ref<CarPreset>> m_AvailableCars;
    AiConfig m_AiConfog;
    std::string m_RegimeCaption;
    std::string m_RegimeImage;  ///< image name
    bool m_EnableSteerAngleMultiplier = true;
    float m_MinSteerAngleMultiplier = 0.05f;
    float m_MaxSteerAngleMultiplier = 1.0f;
    float m_MaxSpeedForMinAngleMultiplier = 250.0f;  ///< km/h
    float m_SteerAngleChangeSpeed = 1.0f;
    float m_MinSpeedForSteerHelp = 20.0f;  ///< km/h
    float m_HelpSteerPower = 0.8f;
    float m_OppositeVelocityHelpPower = 0.1f;
    float m_PositiveAngularVelocityHelpPower = 0.1f;
    float m_MaxAngularVelocityHelpAngle = 90.0f;  ///< degrees
    float m_AngularVelucityInMaxAngle = 0.5f;     ///< rad/s
    float m_AngularVelucityInMinAngle = 4.0f;     ///< rad/s
    float m_HandBrakeForwardStiffness = 0.5f;     ///< rear forward stiffness factor while held
    float m_HandBrakeSidewaysStiffness = 0.5f;    ///< rear sideways stiffness factor while held
    ZR_Physics::ZR_WheelColliderConfig m_FrontWheelsConfig;
    ZR_Physics::ZR_WheelColliderConfig m_RearWheelsConfig;
};

class DriftRegimeSettings : public RegimeSettings {
public:
    using RegimeSettings::RegimeSettings;

    float WaitDriftTime() const { return m_WaitDriftTime; }
    float WaitEndDriftTime() const { return m_WaitEndDriftTime; }
    float MinAngle() const { return m_MinAngle; }
    float MaxAngle() const { return m_MaxAngle; }
    float MinSpeed() const { return m_MinSpeed; }
    float ScorePerMeter() const { return m_ScorePerMeter; }
    int MaxMultiplier() const { return m_MaxMultiplier; }
    float MinScoreForIncMultiplier() const { return m_MinScoreForIncMultiplier; }
    float MoneyForDriftMultiplier() const { return m_MoneyForDriftMultiplier; }

    // Authored (written by the content loader and by tests).
    float m_WaitDriftTime = 1.0f;       ///< s of sliding before a drift counts
    float m_WaitEndDriftTime = 1.0f;    ///< s without sliding before a drift ends
    float m_MinAngle = 10.0f;           ///< degrees
    float m_MaxAngle = 90.0f;           ///< degrees
    float m_MinSpeed = 20.0f;           ///< km/h
    float m_ScorePerMeter = 100.0f;     ///< points per metre slid
    int m_MaxMultiplier = 5;
    float m_MinScoreForIncMultiplier = 2000.0f;  ///< points of one drift per multiplier step
    float m_MoneyForDriftMultiplier = 0.004f;    ///< money per drift point
};

}  // namespace GameBalance
