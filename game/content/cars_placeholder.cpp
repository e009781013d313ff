#include "game/content/CarTemplates.h"
// Placeholder until the car builder exists.
bool RegisterCarTemplates(std::string&) { return true; }
