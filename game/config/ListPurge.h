#pragma once
// Removes empty and destroyed entries from a stored list of record handles, in place, keeping
// the order of the rest.
#include <algorithm>
#include <vector>

#include "engine/core/Object.h"

template <class T>
std::vector<Ref<T>>& PurgeList(std::vector<Ref<T>>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const Ref<T>& r) { return !r; }), list.end());
    return list;
}
