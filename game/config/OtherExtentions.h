#pragma once
// Object activation through a component, and the race time texts.
#include <string>
#include <string_view>

class Component;

namespace OtherExtentions {

/// Activates or deactivates the object that carries the component (nullptr is ignored).
void SetActive(Component* component, bool value);
/// "mm:ss:hh" of |time| seconds (hundredths truncated); minutes are not wrapped at 60.
std::string ToStringTime(float time);
/// The same split of time (sign kept) into minutes, seconds and thousandths, formatted with the
/// caller's format of three holes, e.g. "{0:00}:{1:00}.{2:000}".
std::string ToStringTime(float time, std::string_view format);

}  // namespace OtherExtentions
