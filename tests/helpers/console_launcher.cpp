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
//   console_launcher --error-apart PROGRAM FILE
//       The same, with the program's standard error this process's own, so
//       that an error line that FILE cannot take (a full disk) is still seen.
//   console_launcher --append FILE COMMAND
//       Runs the command line COMMAND with standard input a handle of FILE
//       for reading and standard output a second handle of it for writing,
//       moved to its end, as cmd's < FILE >> FILE hands them over to a group
//       of commands.
//   console_launcher /c COMMAND...
//       Stands in for the command interpreter (COMSPEC, which system() runs
//       as COMSPEC /c COMMAND): as a command that would run on, it ends the
//       process that started it, as a user's kill while the command runs
//       would, waits until that process has ended, and exits with status 0.
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include <tlhelp32.h>  // after windows.h, whose types it uses

namespace {

// The command interpreter's stand-in: ends the process that started this one.
int end_parent()
{
    const DWORD self = GetCurrentProcessId();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32First(snapshot, &entry); more != 0; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
        }
    }
    CloseHandle(snapshot);
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, parent);
    if (process == nullptr || TerminateProcess(process, 9) == 0 ||
        WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) {
        (void)std::fprintf(stderr, "console_launcher: cannot end process %lu: error %lu\n", parent, GetLastError());
        return 2;
    }
    CloseHandle(process);
    return 0;
}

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
    if (argc >= 2 && std::strcmp(argv[1], "/c") == 0) {
        return end_parent();
    }
    const bool append = argc == 4 && std::strcmp(argv[1], "--append") == 0;
    const bool error_apart = argc == 4 && std::strcmp(argv[1], "--error-apart") == 0;
    if (!append && !error_apart && argc != 2 && argc != 3) {
        (void)std::fputs(
            "usage: console_launcher PROGRAM [FILE] | --error-apart PROGRAM FILE | --append FILE COMMAND"
            " | /c COMMAND...\n",
            stderr);
        return 2;
    }
    if (error_apart) {
        ++argv;  // PROGRAM FILE, as without it
        argc = 3;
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
        startup.hStdError = error_apart ? GetStdHandle(STD_ERROR_HANDLE) : file;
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
