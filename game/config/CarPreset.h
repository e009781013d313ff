#pragma once
// A car the player can choose. Its "car" object (body, engine, wheels) is kept as raw JSON for
// the car template builder, which registers the templates named by CarPrefab and
// CarPrefabForSelectMenu and reports faults as "<SourceFile>: car.<field>: <reason>".
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/math/Color.h"
#include "game/config/LockedContent.h"

namespace GameBalance {

/// One paint choice: colour (RGBA, each 0..1) and surface smoothness (0..1).
struct CarColorPreset {
    ::Color m_Color;
    float m_Smoothness = 0.0f;

    const ::Color& Color() const { return m_Color; }
    float Smoothness() const { return m_Smoothness; }
    bool operator==(const CarColorPreset&) const = default;
};

class CarPreset : public LockedContent {
public:
    using LockedContent::LockedContent;

    const std::string& CarCaption() const { return m_CarCaption; }
    /// Template name of the showroom model ("CarShowroom/<asset name>").
    const std::string& CarPrefabForSelectMenu() const { return m_CarPrefabForSelectMenu; }
    /// Template name of the drivable car ("Car/<asset name>").
    const std::string& CarPrefab() const { return m_CarPrefab; }
    const std::vector<CarColorPreset>& AvailibleColors() const { return m_AvailibleColors; }
    const std::string& Description() const { return m_Description; }
    /// A colour drawn uniformly from AvailibleColors with the game's random source. The list
    /// must not be empty (an empty list logs "List is null or empty" and gives a zero colour).
    CarColorPreset GetRandomColor() const;

    // Parameter bars of the car menu: the car template's MaxMotorTorque, MaxSteerAngle and body
    // mass, handed over by the template builder when it registers the car (0 until then).
    float GetPower() const { return m_Power; }
    float GetControl() const { return m_Control; }
    float GetMass() const { return m_Mass; }
    void SetTemplateFigures(float maxMotorTorque, float maxSteerAngle, float mass) {
        m_Power = maxMotorTorque;
        m_Control = maxSteerAngle;
        m_Mass = mass;
    }

    const nlohmann::json& TemplateData() const { return m_TemplateData; }
    /// True for a car from a --content folder (not offered online).
    bool IsExtraContent() const { return m_IsExtraContent; }

    // Authored (written by the content loader and by tests).
    std::string m_CarCaption;
    std::string m_CarPrefabForSelectMenu;
    std::string m_CarPrefab;
    std::vector<CarColorPreset> m_AvailibleColors;
    std::string m_Description;
    nlohmann::json m_TemplateData = nlohmann::json::object();
    bool m_IsExtraContent = false;

private:
    float m_Power = 0.0f;
    float m_Control = 0.0f;
    float m_Mass = 0.0f;
};

}  // namespace GameBalance
