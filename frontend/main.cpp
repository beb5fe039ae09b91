// Program entry.
#include <cstdio>

int main() {
    std::puts("Vornhelm 130121 by the Vornhelm developers (see AUTHORS file)");
    return 0;
}
