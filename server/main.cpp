#include <cstdio>

int main() {
    std::fprintf(stderr, "racer-server: not built yet\n");
    return 2;
}
