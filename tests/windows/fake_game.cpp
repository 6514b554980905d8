// The game program of the window test: writes "started" and its command line
// into game-started.txt in its current folder, so that the test sees that
// Start ran it, from which folder, and with no arguments.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>

int main() {
    std::FILE* out = std::fopen("game-started.txt", "w");
    if (!out) return 1;
    std::fprintf(out, "started\n");
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::fprintf(out, "arguments %d\n", count - 1);
    ::LocalFree(arguments);
    std::fclose(out);
    return 0;
}
