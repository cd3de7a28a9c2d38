// Windows: starts the program named by its first argument on this process's
// console, waits for it and exits with its exit status, so that two
// processes share the console while the program runs (a program started by
// another console program, not by the command interpreter).
//
// With a second argument, FILE: the program's standard input and output are
// one handle of FILE, opened for reading and writing (as a parent that hands
// one file to both would; cmd's 1>&0 would give the read-only handle of <).
// Once the program has ended, what the handle reads from where the program
// left it goes to this process's standard output: what the next reader of
// the file gets.
#include <cstdio>
#include <string>

#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        (void)std::fputs("usage: console_launcher PROGRAM [FILE]\n", stderr);
        return 2;
    }
    std::string command = std::string("\"") + argv[1] + "\"";  // CreateProcess may write into it
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (argc == 3) {
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        file = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            (void)std::fprintf(stderr, "console_launcher: cannot open %s: error %lu\n", argv[2], GetLastError());
            return 2;
        }
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = file;
        startup.hStdOutput = file;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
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
    if (file != INVALID_HANDLE_VALUE) {
        const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        char bytes[4096];
        DWORD count = 0;
        while (ReadFile(file, bytes, sizeof bytes, &count, nullptr) != 0 && count > 0) {
            DWORD written = 0;
            if (WriteFile(output, bytes, count, &written, nullptr) == 0 || written != count) {
                return 2;
            }
        }
        CloseHandle(file);
    }
    return static_cast<int>(status);
}
