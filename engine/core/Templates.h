#pragma once
// Templates: named object recipes. Instantiate makes the root object, runs the recipe to add
// components and children, and only then activates the whole tree, so every Awake sees the
// complete object (as a car's controller needs its wheels).
#include <functional>
#include <string>
#include <vector>

#include "engine/math/Quaternion.h"

class GameObject;
class Transform;

class Templates {
public:
    using Recipe = std::function<void(GameObject& root)>;
    /// Registers or replaces a recipe. Process-wide.
    static void Register(const std::string& name, Recipe recipe);
    static bool Has(const std::string& name);
    /// The recipe registered under `name`, or an empty function (lets a module wrap a recipe:
    /// look it up, then register a recipe that runs it and adds its own parts).
    static Recipe Find(const std::string& name);
    static std::vector<std::string> Names();
    static void Clear();
};

/// Instantiates a template; nullptr (with the error "Template '{0}' not found") when the name
/// is unknown. The root is named after the template.
GameObject* Instantiate(const std::string& templateName, const Vector3& position = Vector3::Zero(),
                        const Quaternion& rotation = Quaternion::Identity(), Transform* parent = nullptr);
