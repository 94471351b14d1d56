// What making saved files durable costs, three ways, for the one-pass recovery's choice:
//   fsync      each file fsynced when its last byte is written (what `vantrel recover` does);
//   writeback  as fsync, but every piece written also starts its own writeback at once
//              (sync_file_range), so the fsync at the end finds little left to do;
//   syncfs     no sync per file, one syncfs of the output file system after the last file.
// Each run writes the same files (sizes given in MB, written in 256 KiB pieces, as the pass
// writes them) into a fresh folder and ends with syncfs, so every variant is timed until
// every byte is on the device.
//
// Usage: durability_cost FOLDER VARIANT SIZE_MB...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: durability_cost FOLDER fsync|writeback|syncfs SIZE_MB...\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string variant = argv[2];
    constexpr std::size_t kPieceBytes = 256 * 1024;
    std::vector<unsigned char> piece(kPieceBytes);
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    ::mkdir(folder.c_str(), 0755);
    const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (folderDescriptor < 0) {
        std::perror(folder.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    double longestFileSeconds = 0;
    for (int i = 3; i < argc; ++i) {
        const auto fileStart = std::chrono::steady_clock::now();
        const std::string path = folder + "/file" + std::to_string(i);
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            std::perror(path.c_str());
            return 1;
        }
        const long long total = std::atoll(argv[i]) * 1'000'000LL;
        for (long long at = 0; at < total; at += kPieceBytes) {
            const auto bytes = static_cast<std::size_t>(std::min<long long>(kPieceBytes, total - at));
            if (::write(descriptor, piece.data(), bytes) != static_cast<ssize_t>(bytes)) {
                std::perror("write");
                return 1;
            }
            if (variant == "writeback") ::sync_file_range(descriptor, at, static_cast<off_t>(bytes), SYNC_FILE_RANGE_WRITE);
        }
        if (variant != "syncfs" && ::fsync(descriptor) != 0) std::perror("fsync");
        ::close(descriptor);
        longestFileSeconds = std::max(longestFileSeconds,
                                      std::chrono::duration<double>(std::chrono::steady_clock::now() - fileStart).count());
    }
    ::syncfs(folderDescriptor);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %d files in %.3f s (the slowest file %.3f s)\n", variant.c_str(), argc - 3, seconds, longestFileSeconds);
    return 0;
}
