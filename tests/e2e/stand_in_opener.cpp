// Stands in for the desktop's opener in the tests of exercicio2's option 3.
//
// Writes what it was started with to the file named by $RECORD, one item a
// line: its process id, argv[0], whether it leads a session of its own, where
// its standard input, output and error lead, then its arguments. Then it stays
// a minute, as a browser would, so that the test sees the program not wait.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

std::string link_of(int descriptor)
{
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length < 0 ? "(closed)" : std::string(target, static_cast<std::size_t>(length));
}

}  // namespace

int main(int argc, char** argv)
{
    // Read before anything here could change them.
    const std::string links[] = {link_of(0), link_of(1), link_of(2)};
    const char* record = std::getenv("RECORD");
    if (record == nullptr) {
        return 2;
    }
    const std::string partial = std::string(record) + ".part";
    std::FILE* out = std::fopen(partial.c_str(), "w");
    if (out == nullptr) {
        return 2;
    }
    std::fprintf(out, "%ld\n%s\n%s\n", static_cast<long>(getpid()), argv[0],
                 getsid(0) == getpid() ? "own session" : "parent's session");
    for (const std::string& link : links) {
        std::fprintf(out, "%s\n", link.c_str());
    }
    for (int i = 1; i < argc; ++i) {
        std::fprintf(out, "%s\n", argv[i]);
    }
    if (std::fclose(out) != 0 || std::rename(partial.c_str(), record) != 0) {
        return 2;
    }
    sleep(60);
    return 0;
}
