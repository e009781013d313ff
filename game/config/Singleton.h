#pragma once
// Base of scene components of which at most one may live at a time. Derived classes put their
// start-up into AwakeSingleton() and do not override Awake. A second component created while
// the first lives destroys itself (its object stays); once the first is destroyed, the next
// one created takes its place.
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

template <class T>
class Singleton : public Component {
public:
    /// The live instance, or nullptr.
    static T* Instance() { return instance.Get(); }

    /// Authored: the single instance survives scene loads.
    bool dontDestroyOnLoad = false;

    void Awake() override {
        if (instance) {
            Destroy(GetGameObject()->template GetComponent<T>());
            return;
        }
        instance = Ref<T>(static_cast<T*>(this));
        if (dontDestroyOnLoad) DontDestroyOnLoad(GetGameObject());
        AwakeSingleton();
    }

protected:
    virtual void AwakeSingleton() = 0;

    static inline Ref<T> instance;
};
