// Stand-alone driver for a fuzz target when libFuzzer is not in use: runs the
// target on deterministic pseudo-random inputs of many lengths, then on every
// file of the corpus folder given as the first argument (if it exists).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    std::mt19937_64 rng(20261231);
    size_t runs = 0;
    for (int i = 0; i < 4000; ++i) {
        // Mostly short inputs, some up to 64 KiB; lengths 0..64 all appear.
        const size_t len = i <= 64 ? size_t(i) : (i % 50 == 0 ? rng() % 65536 : rng() % 2048);
        std::vector<uint8_t> buf(len);
        for (auto &b : buf) b = uint8_t(rng());
        LLVMFuzzerTestOneInput(buf.data(), buf.size());
        ++runs;
    }
    if (argc > 1 && std::filesystem::is_directory(argv[1])) {
        for (const auto &entry : std::filesystem::directory_iterator(argv[1])) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> buf((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(buf.data(), buf.size());
            ++runs;
        }
    }
    std::printf("%zu inputs, no failure\n", runs);
    return 0;
}
