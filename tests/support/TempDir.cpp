#include "TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace vantrel::testing {

TempDir::TempDir() {
    // create_directory fails on a name that is taken, so a folder made here is this test's
    // alone, as mkdtemp would give, on every platform.
    std::random_device seed;
    std::mt19937_64 numbers(seed());
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "vantrel-test-%012llx",
                      static_cast<unsigned long long>(numbers() & 0xFFFFFFFFFFFFull));
        std::error_code error;
        if (std::filesystem::create_directory(parent / name, error)) {
            path_ = parent / name;
            return;
        }
        if (error) break;
    }
    throw std::runtime_error("cannot create a temporary folder in " + parent.string());
}

namespace {

// bench/compare-json scans the images the tests made, before and after a change to the scan,
// and compares the listings byte for byte: with VANTREL_KEEP_TEST_IMAGES naming a folder,
// every image a test leaves in its folder is copied there first, under a name of its own.
void keepImages(const std::filesystem::path& folder) {
    const char* const keepIn = std::getenv("VANTREL_KEEP_TEST_IMAGES");
    if (keepIn == nullptr || *keepIn == '\0') return;
    constexpr std::uintmax_t kMostKeptBytes = 256u << 20;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_regular_file(ignored) || it->is_symlink(ignored) || it->path().extension() != ".img") continue;
        const std::uintmax_t bytes = it->file_size(ignored);
        if (ignored || bytes == 0 || bytes > kMostKeptBytes) continue;
        const std::filesystem::path kept =
            std::filesystem::path(keepIn) / (folder.filename().string() + "-" + it->path().filename().string());
        std::filesystem::copy_file(it->path(), kept, std::filesystem::copy_options::skip_existing, ignored);
    }
}

}  // namespace

TempDir::~TempDir() {
    std::error_code ignored;
    keepImages(path_);
    // Tests may leave read-only folders behind; give write access back so removal works.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace vantrel::testing
