#pragma once
// Base of everything with an identity: game objects, components and data assets.
// A Ref<T> is a weak handle: it tests empty once its target has been destroyed, so
// "empty or destroyed" is one check, as the game's code expects.
#include <cstdint>
#include <memory>
#include <string>

class Object {
public:
    Object();
    explicit Object(std::string name);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& Name() const { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }
    /// Unique per process, increasing in creation order.
    uint64_t InstanceId() const { return m_InstanceId; }
    /// Liveness token shared with Refs; expires when the object is destroyed.
    std::weak_ptr<void> LifeToken() const { return m_Life; }

protected:
    friend class World;
    /// Ends the object's life for every Ref before the destructor runs (used by deferred destroy).
    void EndLife() { m_Life.reset(); }

private:
    std::string m_Name;
    uint64_t m_InstanceId;
    std::shared_ptr<char> m_Life;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : m_Target(target) {
        if (target) m_Life = static_cast<const Object*>(target)->LifeToken();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : m_Target(other.Raw()), m_Life(other.Life()) {}

    /// The target, or nullptr when it is empty or destroyed.
    T* Get() const { return (m_Target && !m_Life.expired()) ? m_Target : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool IsAlive() const { return Get() != nullptr; }
    /// True for a handle that once pointed at something that is now destroyed.
    bool WasDestroyed() const { return m_Target && m_Life.expired(); }
    void Reset() { m_Target = nullptr; m_Life.reset(); }

    bool operator==(const Ref& o) const { return Get() == o.Get(); }
    bool operator==(const T* p) const { return Get() == p; }

    T* Raw() const { return m_Target; }
    const std::weak_ptr<void>& Life() const { return m_Life; }

private:
    T* m_Target = nullptr;
    std::weak_ptr<void> m_Life;
};

/// True when `p` refers to nothing or to a destroyed object.
template <class T>
bool IsNull(const Ref<T>& r) { return !r; }
