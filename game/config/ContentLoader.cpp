#include "game/config/ContentLoader.h"

namespace GameBalance {
std::string ContentDirectory() { return "content"; }
bool LoadContent(const std::string&, const std::vector<std::string>&, std::string& error) {
    error = "content loading not ready";
    return false;
}
}  // namespace GameBalance
