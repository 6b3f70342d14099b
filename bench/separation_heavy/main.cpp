// What one model window costs through the separation worker as the application runs it (installed
// from its package, opened, run at the worker's low priority, one worker in the process), each
// measurement in a fresh process:
//   install     installing the package, then opening it and running one window (the first use
//               of the instrumental on a machine, after which the model counts as installed);
//   windows     opening the installed model, the first window after it, later windows at the
//               application's thread setting, and the same beside 4 busy programs;
//   windows_2   the same with 2 threads on 2 cores of their own;
//   first_use   installing, opening and running windows in one process, as the first use of the
//               instrumental on a machine does;
//   phases      the runtime alone: loading libtorch, opening, and four runs one after another with
//               their CPU time, where the executor's first runs show.
// The model: --model PATH, else the real-size package beside the repository when it is there,
// else the stand-in network (--stand-in forces it). Figures are named with "_real" for a
// real-size package. Prints the load beside the figures. Built, never run by CTest.
//
// Usage: bench_separation_heavy [--model PATH | --stand-in] [--runs 5] [--cpus 0,1]
//                               [--only phases,windows,windows_2,first_use]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/BenchModel.hpp"
#include "bench/support/Children.hpp"
#include "bench/support/Figures.hpp"
#include "bench/support/Options.hpp"
#include "platform/ml/ModelRuntime.hpp"
#include "preparation/separation/StemWorker.hpp"
#include "preparation/separation/VocalModelInstaller.hpp"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

// The first mapped library whose path contains one of the markers.
std::string mapped(const std::vector<std::pair<std::string, std::string>>& markers,
                   const std::string& otherwise) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        for (const auto& [marker, name] : markers)
            if (line.find(marker) != std::string::npos) return name;
    return otherwise;
}

StereoPCM musicWindow() {
    StereoPCM window;
    window.left.resize(StemWorker::contractWindow);
    window.right.resize(StemWorker::contractWindow);
    for (std::int64_t i = 0; i < StemWorker::contractWindow; ++i) {
        window.left[i] = static_cast<float>((i * 7919) % 2000 - 1000) / 4000.0f;
        window.right[i] = static_cast<float>((i * 104729) % 2000 - 1000) / 4000.0f;
    }
    return window;
}

std::vector<double> timeWindows(StemWorker& worker, const StereoPCM& window, int runs) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto begin = Clock::now();
        worker.predict(window);
        seconds.push_back(since(begin));
    }
    return seconds;
}

std::string list(const std::vector<double>& values) {
    std::string text;
    for (double value : values) {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.2f", text.empty() ? "" : ",", value);
        text += number;
    }
    return text;
}

struct Options {
    int runs = 5;
    int threads = 0;  // 0: the application's setting
    bool loaded = false;
};

// Child: open the model (installing it first when the data folder has none) and time windows.
int windowsChild(const bench::BenchModel& model, const Options& options) {
    const auto window = musicWindow();
    ml::ModelConfiguration configuration;
    if (options.threads > 0) configuration = {.threads = options.threads, .followLoad = false};
    StemWorker worker(model.packaged, configuration);
    const double cpuBefore = bench::processCpuSeconds();
    const auto openBegin = Clock::now();
    worker.prepare([](const std::string&) {});
    const double open = since(openBegin);
    const double openCpu = bench::processCpuSeconds() - cpuBefore;
    const auto firstBegin = Clock::now();
    worker.predict(window);
    const double first = since(firstBegin);
    const double cpuWindowsBefore = bench::processCpuSeconds();
    const auto windows = timeWindows(worker, window, options.runs);
    const double cpuPerWindow = (bench::processCpuSeconds() - cpuWindowsBefore) / options.runs;
    std::printf(
        "open_s=%.3f open_cpu_s=%.2f first_window_s=%.3f window_s=%.3f worst_window_s=%.3f "
        "window_cpu_s=%.2f windows_s=%s peak_mb=%.0f load=%s\n",
        open, openCpu, first, bench::median(windows), bench::worst(windows), cpuPerWindow,
        list(windows).c_str(), bench::peakMemoryMB(), bench::loadAverage().c_str());
    if (options.loaded) {
        std::vector<double> loaded;
        {
            bench::BusyPrograms busy(4);
            loaded = timeWindows(worker, window, options.runs + 1);
        }
        std::printf("window_s_loaded4=%.3f worst_window_s_loaded4=%.3f windows_s_loaded4=%s\n",
                    bench::median(loaded), bench::worst(loaded), list(loaded).c_str());
    }
    std::printf("blas=%s allocator=%s openmp=%s threads=%s\n",
                mapped({{"openblas", "openblas"}, {"libmkl", "mkl"}, {"libblis", "blis"}}, "none").c_str(),
                mapped({{"libtcmalloc", "tcmalloc"}, {"libjemalloc", "jemalloc"}}, "glibc").c_str(),
                mapped({{"libgomp", "gomp"}, {"libomp", "llvm-omp"}}, "none").c_str(),
                options.threads > 0 ? std::to_string(options.threads).c_str() : "app");
    return 0;
}

// Child: install the package into the data folder of the environment, then open it and run one
// window, as the first use of the instrumental on a machine does.
int installChild(const bench::BenchModel& model) {
    auto begin = Clock::now();
    VocalModelInstaller::prepare([](const std::string&) {}, model.packaged);
    const double install = since(begin);
    begin = Clock::now();
    StemWorker worker(model.packaged);
    worker.prepare([](const std::string&) {});
    worker.predict(musicWindow());
    std::printf("install_s=%.3f first_use_s=%.3f\n", install, since(begin));
    return 0;
}

// Child: the runtime alone on the installed model: libtorch, opening, four runs.
int phasesChild(const bench::BenchModel& model) {
    const auto compiled = VocalModelInstaller::compiledModelURL(model.packaged.revision);
    auto begin = Clock::now();
    ml::parallelInfo();  // opens the runtime module
    const double runtime = since(begin);
    begin = Clock::now();
    auto opened = ml::Model::open(compiled, {.threads = 0, .followLoad = false});
    const double open = since(begin);
    const auto window = musicWindow();
    std::printf("runtime_s=%.3f model_open_s=%.3f threads=%d", runtime, open, opened.threads());
    for (int run = 0; run < 4; ++run) {
        auto input = ml::MultiArray::float32({1, 2, StemWorker::contractWindow});
        auto* samples = static_cast<float*>(input.data());
        std::copy(window.left.begin(), window.left.end(), samples);
        std::copy(window.right.begin(), window.right.end(), samples + StemWorker::contractWindow);
        const double cpu = bench::processCpuSeconds();
        begin = Clock::now();
        opened.predict({{"audio", std::move(input)}});
        std::printf(" run%d_s=%.3f run%d_cpu_s=%.2f", run, since(begin), run,
                    bench::processCpuSeconds() - cpu);
        std::fflush(stdout);
    }
    std::printf(" peak_mb=%.0f\n", bench::peakMemoryMB());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::spinWhenAsked(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto take = [&](const std::string& flag) { return bench::takeOption(arguments, flag); };
    Options options;
    if (const auto runs = take("--runs")) options.runs = std::max(1, std::atoi(runs->c_str()));
    if (const auto threads = take("--threads")) options.threads = std::atoi(threads->c_str());
    const auto cpus = bench::parseCpus(take("--cpus").value_or("0,1"));
    std::vector<std::string> only;
    {
        std::istringstream names(take("--only").value_or(""));
        for (std::string name; std::getline(names, name, ',');)
            if (!name.empty()) only.push_back(name);
    }
    const std::string role = take("--child").value_or("");
    if (const auto flag = std::find(arguments.begin(), arguments.end(), "--loaded");
        flag != arguments.end()) {
        options.loaded = true;
        arguments.erase(flag);
    }

    const bool parent = role.empty();
    const fs::path work =
        parent ? fs::temp_directory_path() / ("quorvel-bench-heavy-" + std::to_string(getpid()))
               : fs::path(std::getenv("QUORVEL_BENCH_WORK"));
    fs::create_directories(work);
    const auto model = bench::chooseModel(arguments, work);
    if (role == "install") return installChild(model);
    if (role == "windows") return windowsChild(model, options);
    if (role == "phases") return phasesChild(model);
    if (!parent) {
        std::fprintf(stderr, "unknown child %s\n", role.c_str());
        return 2;
    }

    setenv("QUORVEL_BENCH_WORK", work.c_str(), 1);
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    std::fprintf(stderr, "model: %s (%s)\nload before: %s\n", model.folder.c_str(),
                 model.real ? "real size" : "stand-in", bench::loadAverage().c_str());
    const std::string runs = std::to_string(options.runs);
    // A child that printed no figures could not measure its part: said, and the run ends non-zero.
    bool complete = true;
    auto child = [&](std::vector<std::string> extra, const bench::ChildOptions& childOptions = {}) {
        const std::string part = extra.at(1);
        const auto modelArguments = model.arguments();
        extra.insert(extra.end(), modelArguments.begin(), modelArguments.end());
        const auto output = bench::runSelf(extra, childOptions);
        auto figures = output ? bench::figuresIn(*output) : std::map<std::string, std::string>{};
        if (figures.empty()) {
            std::fprintf(stderr, "could not measure %s\n", part.c_str());
            complete = false;
        }
        return figures;
    };

    auto wanted = [&](const std::string& name) {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    };
    using Figures = std::map<std::string, std::string>;
    const auto install = child({"--child", "install"});
    const auto phases = wanted("phases") ? child({"--child", "phases"}) : Figures{};
    const auto windows =
        wanted("windows") ? child({"--child", "windows", "--runs", runs, "--loaded"}) : Figures{};
    const auto two = wanted("windows_2")
                         ? child({"--child", "windows", "--runs", runs, "--threads", "2"}, {.cpus = cpus})
                         : Figures{};
    // The first use on a machine: installing and running in one process, from an empty folder.
    setenv("XDG_DATA_HOME", (work / "first-use").c_str(), 1);
    const auto firstUse = wanted("first_use") ? child({"--child", "windows", "--runs", runs}) : Figures{};
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);

    auto get = [](const std::map<std::string, std::string>& figures, const std::string& key) {
        return bench::figure(figures, key).value_or(-1);
    };
    const std::string s = model.suffix();
    const double window = get(windows, "window_s");
    std::printf("load after: %s\n", bench::loadAverage().c_str());
    std::printf(
        "install_s%s=%.2f runtime_s%s=%.2f model_open_s%s=%.2f run0_s%s=%.2f run1_s%s=%.2f run2_s%s=%.2f "
        "run0_cpu_s%s=%.1f run2_cpu_s%s=%.1f\n",
        s.c_str(), get(install, "install_s"), s.c_str(), get(phases, "runtime_s"), s.c_str(),
        get(phases, "model_open_s"), s.c_str(), get(phases, "run0_s"), s.c_str(), get(phases, "run1_s"),
        s.c_str(), get(phases, "run2_s"), s.c_str(), get(phases, "run0_cpu_s"), s.c_str(),
        get(phases, "run2_cpu_s"));
    std::printf(
        "open_s%s=%.2f first_window_s%s=%.2f window_s%s=%.2f window_s%s_loaded4=%.2f "
        "peak_mb%s=%.0f first_window_ratio%s=%.2f\n",
        s.c_str(), get(windows, "open_s"), s.c_str(), get(windows, "first_window_s"), s.c_str(), window,
        s.c_str(), get(windows, "window_s_loaded4"), s.c_str(), get(windows, "peak_mb"), s.c_str(),
        window > 0 ? get(windows, "first_window_s") / window : -1);
    std::printf("open_s%s_2=%.2f first_window_s%s_2=%.2f window_s%s_2=%.2f\n", s.c_str(), get(two, "open_s"),
                s.c_str(), get(two, "first_window_s"), s.c_str(), get(two, "window_s"));
    std::printf("first_use_open_s%s=%.2f first_use_window_s%s=%.2f first_use_window_ratio%s=%.2f\n",
                s.c_str(), get(firstUse, "open_s"), s.c_str(), get(firstUse, "window_s"), s.c_str(),
                window > 0 ? get(firstUse, "window_s") / window : -1);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return complete ? 0 : 1;
}
