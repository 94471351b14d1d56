// The fastest plain way to pull a file's bytes out of the page cache: one 1 MiB buffer and
// a loop of preads over the whole file, nothing looked at. The scan's ceiling on a hot image.
//
// Usage: pread_loop FILE   prints the bytes read and the seconds taken.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pread_loop FILE\n");
        return 2;
    }
    const int descriptor = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        std::perror(argv[1]);
        return 1;
    }
    constexpr std::size_t kPieceBytes = 1 << 20;
    std::vector<char> buffer(kPieceBytes);
    const auto start = std::chrono::steady_clock::now();
    long long total = 0;
    for (;;) {
        const ssize_t got = ::pread(descriptor, buffer.data(), kPieceBytes, total);
        if (got < 0) {
            std::perror("pread");
            return 1;
        }
        if (got == 0) break;
        total += got;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld bytes in %.3f s\n", total, seconds);
    ::close(descriptor);
    return 0;
}
