// Windows: starts the program named by its first argument on this process's
// console, waits for it and exits with its exit status, so that two
// processes share the console while the program runs (a program started by
// another console program, not by the command interpreter).
#include <cstdio>
#include <string>

#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        (void)std::fputs("usage: console_launcher PROGRAM\n", stderr);
        return 2;
    }
    std::string command = std::string("\"") + argv[1] + "\"";  // CreateProcess may write into it
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) == 0) {
        (void)std::fprintf(stderr, "console_launcher: cannot start %s: error %lu\n", argv[1], GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
