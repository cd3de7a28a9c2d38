// Stands in for the desktop's opener in the tests of exercicio2's option 3.
//
// Writes what it was started with to the file named by $RECORD, one item a
// line: its process id, argv[0], whether it leads a session of its own, where
// its standard input, output and error lead, its open descriptors, its
// ignored and blocked signals (SigIgn and SigBlk of /proc/self/status), then
// its arguments. Then it stays a minute, as a browser would, so that the test
// sees the program not wait for it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <dirent.h>
#include <unistd.h>

namespace {

std::string link_of(int descriptor)
{
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length < 0 ? "(closed)" : std::string(target, static_cast<std::size_t>(length));
}

// The open descriptors, as "0 1 2", leaving out the one the listing itself uses.
std::string open_descriptors()
{
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return "(unknown)";
    }
    std::string list;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && std::stoi(name) != dirfd(folder)) {
            list += (list.empty() ? "" : " ") + name;
        }
    }
    (void)closedir(folder);  // only read from
    return list;
}

std::string status_field(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name, 0) == 0) {
            return line;
        }
    }
    return std::string(name) + " (missing)";
}

}  // namespace

int main(int argc, char** argv)
{
    // Read before anything here could change them; the listing comes first, as
    // it opens only the one descriptor that it leaves out.
    const std::string descriptors = open_descriptors();
    const std::string links[] = {link_of(0), link_of(1), link_of(2)};
    const std::string ignored = status_field("SigIgn:");
    const std::string blocked = status_field("SigBlk:");
    const char* record = std::getenv("RECORD");
    if (record == nullptr) {
        return 2;
    }
    const std::string partial = std::string(record) + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (out == nullptr) {
        return 2;
    }
    std::string text = std::to_string(getpid()) + "\n" + argv[0] + "\n" +
                       (getsid(0) == getpid() ? "own session" : "parent's session") + "\n";
    for (const std::string& link : links) {
        text += link + "\n";
    }
    text += descriptors + "\n" + ignored + "\n" + blocked + "\n";
    for (int i = 1; i < argc; ++i) {
        text += std::string(argv[i]) + "\n";
    }
    if (std::fputs(text.c_str(), out) == EOF || std::fclose(out) != 0 || std::rename(partial.c_str(), record) != 0) {
        return 2;
    }
    sleep(60);
    return 0;
}
