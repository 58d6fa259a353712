// Stand-alone driver for the fuzz targets when libFuzzer is not used: runs every file of the
// given corpus folders, then a bounded number of deterministic mutations of them (bit flips,
// truncations, insertions, splices), so every build exercises each parser on hostile input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Replays stored inputs through the fuzz entry point and then feeds it mutated copies of them.
// main collects the corpus from the command line, adds one empty input, and passes the stored
// entries and then the mutations to run, which gives the target a heap block it frees afterwards.
// The generator has a constant seed and files are sorted within their argument, so one build sees
// the same inputs again for the same arguments and files.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void run(const std::vector<uint8_t>& input) {
    // A private copy, so reading past the end is caught by the sanitizers.
    uint8_t* copy = static_cast<uint8_t*>(malloc(input.size() ? input.size() : 1));
    // An empty vector may have a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!input.empty())
        memcpy(copy, input.data(), input.size());
    LLVMFuzzerTestOneInput(copy, input.size());
    free(copy);
}

int main(int argc, char** argv) {
    long runs = 10000;
    std::vector<std::vector<uint8_t>> corpus;
    for (int i = 1; i < argc; i++) {
        // Text without digits parses as 0, which leaves the corpus pass alone to run.
        if (strncmp(argv[i], "-runs=", 6) == 0) {
            runs = strtol(argv[i] + 6, nullptr, 10);
            continue;
        }
        std::filesystem::path p(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(p)) {
            for (auto& entry : std::filesystem::directory_iterator(p))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else if (std::filesystem::exists(p)) {
            files.push_back(p);
        }
        // Directory iteration order is unspecified; without the sort, corpus indices and so the
        // mutations would vary between machines.
        std::sort(files.begin(), files.end());
        for (auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // Keeps the corpus non-empty, so the modulo by corpus.size() below cannot divide by zero.
    corpus.push_back({});
    for (auto& input : corpus)
        run(input);

    std::mt19937 rng(12345);
    for (long r = 0; r < runs; r++) {
        std::vector<uint8_t> input = corpus[rng() % corpus.size()];
        int edits = 1 + rng() % 8;
        for (int e = 0; e < edits; e++) {
            switch (rng() % 6) {
            case 0:
                if (!input.empty())
                    input[rng() % input.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                if (!input.empty())
                    input[rng() % input.size()] = static_cast<uint8_t>(rng());
                break;
            case 2:
                // The new length is 0 to size - 1, so this edit always shortens.
                if (!input.empty())
                    input.resize(rng() % input.size());
                break;
            case 3:
                input.insert(input.begin() + (input.empty() ? 0 : rng() % input.size()), static_cast<uint8_t>(rng()));
                break;
            case 4: {
                const auto& other = corpus[rng() % corpus.size()];
                if (!other.empty()) {
                    size_t from = rng() % other.size();
                    // The slice stays inside the source: with 10 bytes and from = 7, n is 1 to 3.
                    size_t n = 1 + rng() % (other.size() - from);
                    input.insert(input.begin() + (input.empty() ? 0 : rng() % input.size()), other.begin() + from,
                                 other.begin() + from + n);
                }
                break;
            }
            case 5:
                if (!input.empty()) {
                    static const uint8_t interesting[] = {0, 0xFF, 0x7F, 0x80, '\n', '=', '[', ']', ';', ' '};
                    input[rng() % input.size()] = interesting[rng() % sizeof interesting];
                }
                break;
            }
        }
        run(input);
    }
    printf("%zu corpus inputs and %ld mutations ran\n", corpus.size(), runs);
    return 0;
}
