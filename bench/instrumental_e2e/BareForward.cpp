// Bare libtorch on the program's own graph: the compiled model the program installed, loaded with
// torch::jit::load and run on a 10-s window with a fixed number of threads, nothing else around
// it. The peer of the program's per-piece time on the same CPUs.
//
// Usage: bench_instrumental_bare GRAPH THREADS RUNS
// Prints "bare_first_s=... bare_second_s=... bare_piece_s=<median of the runs after the second>".

#include <ATen/Parallel.h>
#include <omp.h>
#include <torch/script.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s GRAPH THREADS RUNS\n", argv[0]);
        return 2;
    }
    const int threads = std::atoi(argv[2]);
    const int runs = std::max(3, std::atoi(argv[3]));
    at::set_num_threads(threads);
    omp_set_num_threads(threads);
    c10::InferenceMode inference;
    auto module = torch::jit::load(argv[1], torch::kCPU);
    module.eval();
    // A chord with a beat: the same arithmetic as music, whatever the numbers.
    auto time = torch::arange(441000, torch::kFloat32) / 44100.0;
    auto left = 0.2 * torch::sin(2 * M_PI * 220.0 * time) + 0.1 * torch::sin(2 * M_PI * 55.0 * time);
    auto audio = torch::stack({left, left * 0.8}).unsqueeze(0).contiguous();
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        auto output = module.forward({audio});
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        std::fprintf(stderr, "bare run %d: %.3f s\n", i + 1, seconds.back());
    }
    std::vector<double> steady(seconds.begin() + 2, seconds.end());
    std::sort(steady.begin(), steady.end());
    std::printf("bare_first_s=%.3f bare_second_s=%.3f bare_piece_s=%.3f\n", seconds[0], seconds[1],
                steady[steady.size() / 2]);
    return 0;
}
