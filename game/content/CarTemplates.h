#pragma once
// Registers one car template per car preset ("Car/<asset name>") from the car files.
#include <string>

/// Returns false with "file: field: reason" when a car's data is broken.
bool RegisterCarTemplates(std::string& error);
