// Time of one model window for a stand-in network of HTDemucs' cost, through the separation
// worker as the application runs it (installed from its package, opened, run at the worker's
// low priority): the first window after opening, later windows with the application's thread
// setting (up to all cores but one), the same while 4 busy processes share the machine, and
// later windows with 2 threads. Prints the BLAS, the allocator and the OpenMP runtime mapped into
// the process. Built, never run by CTest.
//
// Usage: bench_separation_heavy [runs=5]

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/separation_heavy/StandInNetwork.hpp"
#include "platform/ml/ModelRuntime.hpp"
#include "preparation/separation/StemWorker.hpp"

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

PackagedModel packageOf(const fs::path& folder, std::int64_t& parameters) {
    const auto script = bench::standInNetwork();
    parameters = 0;
    for (const auto& p : script.parameters) {
        std::int64_t count = 1;
        for (auto size : p.shape) count *= size;
        parameters += count;
    }
    ml::writeScriptPackage(script, folder);
    PackagedModel packaged;
    packaged.revision = std::string(40, 'd');
    for (const char* path : {ml::package::manifest, ml::package::graph, ml::package::weights})
        packaged.artifacts.push_back({path, fs::file_size(folder / path)});
    packaged.locate = [folder] { return std::optional<fs::path>(folder); };
    return packaged;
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

struct Windows {
    std::vector<double> seconds;
    double median() const {
        auto sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double worst() const { return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()); }
};

Windows time(StemWorker& worker, const StereoPCM& window, int runs) {
    Windows result;
    for (int i = 0; i < runs; ++i) {
        const auto begin = Clock::now();
        worker.predict(window);
        result.seconds.push_back(since(begin));
    }
    return result;
}

// Busy processes that spin until killed, at the priority of ordinary programs. Each is a fresh
// program: a plain fork would share this process's memory copy-on-write, and the model's next run
// would pay for copying every page it writes, which no other program on the machine causes.
std::vector<pid_t> occupy(int count) {
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark
            execl(self.c_str(), self.c_str(), "--spin", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0) children.push_back(pid);
    }
    return children;
}

void release(const std::vector<pid_t>& children) {
    for (pid_t pid : children) kill(pid, SIGKILL);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--spin") {
        volatile std::uint64_t x = 0;
        for (;;) x = x + 1;
    }
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto work = fs::temp_directory_path() / ("quorvel-bench-heavy-" + std::to_string(getpid()));
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    fs::create_directories(work);
    std::int64_t parameters = 0;
    const auto packaged = packageOf(work / "package", parameters);
    const auto window = musicWindow();

    // The application's worker: installed (compiled) once, then opened and run.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    StemWorker installer(packaged);
    const auto installBegin = Clock::now();
    installer.prepare([](const std::string&) {});
    const double install = since(installBegin);

    StemWorker app(packaged);  // a fresh open of the installed model, as in a new run
    const auto openBegin = Clock::now();
    app.prepare([](const std::string&) {});
    const double open = since(openBegin);
    const auto firstBegin = Clock::now();
    app.predict(window);
    const double first = since(firstBegin);
    const auto idle = time(app, window, runs);

    const auto busy = occupy(4);
    const auto loaded = time(app, window, runs + 1);
    release(busy);

    StemWorker two(packaged, {.threads = 2, .followLoad = false});
    two.prepare([](const std::string&) {});
    two.predict(window);
    const auto twoThreads = time(two, window, runs);

    const auto blas = mapped({{"openblas", "openblas"},
                              {"libmkl", "mkl"},
                              {"libblis", "blis"},
                              {"/blas/libblas", "reference-blas"}},
                             "none");
    const auto allocator = mapped({{"libtcmalloc", "tcmalloc"}, {"libjemalloc", "jemalloc"}}, "glibc");
    const auto openmp = mapped({{"libgomp", "gomp"}, {"libomp", "llvm-omp"}}, "none");
    std::printf("parameters=%lld cores=%d blas=%s allocator=%s openmp=%s install_s=%.2f open_s=%.2f\n",
                static_cast<long long>(parameters), cores, blas.c_str(), allocator.c_str(), openmp.c_str(),
                install, open);
    std::printf("windows_s_7:");
    for (double s : idle.seconds) std::printf(" %.2f", s);
    std::printf("\nwindows_s_7_loaded4:");
    for (double s : loaded.seconds) std::printf(" %.2f", s);
    std::printf("\nwindows_s_2:");
    for (double s : twoThreads.seconds) std::printf(" %.2f", s);
    std::printf("\nfirst_window_ratio=%.2f loaded4_ratio=%.2f loaded4_worst_ratio=%.2f\n",
                first / idle.median(), loaded.median() / idle.median(), loaded.worst() / idle.median());
    std::printf("first_window_s_7=%.3f window_s_7=%.3f window_s_2=%.3f window_s_7_loaded4=%.3f\n", first,
                idle.median(), twoThreads.median(), loaded.median());
    fs::remove_all(work);
    return 0;
}
