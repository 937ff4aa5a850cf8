// Tells its parent (a platform test) which Windows family Win32Platform sees: exit code 1
// for the NT family, 0 for the older one.
#include "platform/win32/win32_platform.h"

int main() {
    huzo::Win32Platform platform;
    return platform.IsNtFamily() ? 1 : 0;
}
