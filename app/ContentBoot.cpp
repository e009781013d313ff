#include "app/Modes.h"

bool BootContent(const Options&, std::string&) { return true; }
