// Windows: starts a program on this process's console, waits for it and
// exits with its exit status, so that two processes share the console while
// the program runs (a program started by another console program, not by the
// command interpreter).
//
//   console_launcher PROGRAM
//   console_launcher PROGRAM FILE
//       The program's standard input, output and error are one handle of
//       FILE, opened for reading and writing (as a parent that hands one file
//       to all three would; cmd's 1>&0 would give the read-only handle of <).
//       Once the program has ended, what the handle reads from where the
//       program left it goes to this process's standard output: what the
//       next reader of the file gets.
//   console_launcher --append FILE COMMAND
//       Runs the command line COMMAND with standard input a handle of FILE
//       for reading and standard output a second handle of it for writing,
//       moved to its end, as cmd's < FILE >> FILE hands them over to a group
//       of commands.
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

namespace {

HANDLE open_inherited(const char* path, DWORD access)
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE file = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        (void)std::fprintf(stderr, "console_launcher: cannot open %s: error %lu\n", path, GetLastError());
    }
    return file;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool append = argc == 4 && std::strcmp(argv[1], "--append") == 0;
    if (!append && argc != 2 && argc != 3) {
        (void)std::fputs("usage: console_launcher PROGRAM [FILE] | --append FILE COMMAND\n", stderr);
        return 2;
    }
    // CreateProcess may write into the command line.
    std::string command = append ? std::string(argv[3]) : std::string("\"") + argv[1] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE appender = INVALID_HANDLE_VALUE;
    if (append) {
        file = open_inherited(argv[2], GENERIC_READ);
        appender = open_inherited(argv[2], GENERIC_WRITE);
        const LARGE_INTEGER none{};
        if (file == INVALID_HANDLE_VALUE || appender == INVALID_HANDLE_VALUE ||
            SetFilePointerEx(appender, none, nullptr, FILE_END) == 0) {
            return 2;
        }
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = file;
        startup.hStdOutput = appender;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    } else if (argc == 3) {
        file = open_inherited(argv[2], GENERIC_READ | GENERIC_WRITE);
        if (file == INVALID_HANDLE_VALUE) {
            return 2;
        }
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = file;
        startup.hStdOutput = file;
        startup.hStdError = file;
    }
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process) == 0) {
        (void)std::fprintf(stderr, "console_launcher: cannot start %s: error %lu\n", command.c_str(), GetLastError());
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (file != INVALID_HANDLE_VALUE && !append) {
        const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        char bytes[4096];
        DWORD count = 0;
        while (ReadFile(file, bytes, sizeof bytes, &count, nullptr) != 0 && count > 0) {
            DWORD written = 0;
            if (WriteFile(output, bytes, count, &written, nullptr) == 0 || written != count) {
                return 2;
            }
        }
    }
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    if (appender != INVALID_HANDLE_VALUE) {
        CloseHandle(appender);
    }
    return static_cast<int>(status);
}
