// Times single calls into the simulated encoder: each one locks the device,
// reads the state file, acts, records the call and replaces the file.
//
//   encoder-sim-bench [CALLS]     (default 2000 of each function)
//
// Runs on a state file of its own in a temporary folder (or the one named by
// ENCODER_SIM_STATE), with a card placed by the encoder-sim tool beside it.

#include "V9RFL32.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

namespace {

double MeanMicroseconds(int calls, const std::function<short()>& call)
{
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        failures += call() != 0;
    }
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    if (failures > 0) {
        std::fprintf(stderr, "encoder-sim-bench: %d of %d calls failed\n", failures, calls);
        std::exit(1);
    }
    return elapsed.count() / calls;
}

} // namespace

int main(int argc, char** argv)
{
    const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (calls <= 0) {
        std::fprintf(stderr, "usage: encoder-sim-bench [CALLS]\n");
        return 2;
    }
    std::string dir;
    if (!std::getenv("ENCODER_SIM_STATE")) {
        std::string pattern = (std::filesystem::temp_directory_path() / "encoder-sim-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("encoder-sim-bench: mkdtemp");
            return 1;
        }
        dir = pattern;
        ::setenv("ENCODER_SIM_STATE", (dir + "/encoder-sim.state").c_str(), 1);
    }
    const std::string tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "keystel-encoder-sim";
    if (std::system((tool + " reset && " + tool + " place 0001E240").c_str()) != 0) {
        std::fprintf(stderr, "encoder-sim-bench: cannot place a card with %s\n", tool.c_str());
        return 1;
    }

    char cardData[129];
    char text[73];
    auto roomCard = [&] {
        return RoomCard(1, 2, 201, 1, 0, "1712171005", "1712181200", "000101", 1, 1, 0, cardData);
    };
    auto readCard = [&] { return ReadCard(text); };
    // Fill the call log first, so every timed call works on a full-size state.
    MeanMicroseconds(60, readCard);

    const double write = MeanMicroseconds(calls, roomCard);
    const double read = MeanMicroseconds(calls, readCard);
    std::printf("state file: %s\n", std::getenv("ENCODER_SIM_STATE"));
    std::printf("RoomCard: %d calls, mean %.1f us per call\n", calls, write);
    std::printf("ReadCard: %d calls, mean %.1f us per call\n", calls, read);

    if (!dir.empty()) {
        std::filesystem::remove_all(dir);
    }
    return 0;
}
