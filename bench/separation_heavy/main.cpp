// Stand-in for HTDemucs' cost: 50 M parameters in four transformer blocks over 3,528 tokens of
// the 10-s window, with attention scores of about 400 MB per block. Prints the BLAS and the
// allocator mapped into the process and the time per window at 8 and 2 threads.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ml/ModelRuntime.hpp"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

constexpr int layers = 4;
constexpr std::int64_t width = 1024;

const char* source = R"(
def block(self, h: Tensor, wq: Tensor, wk: Tensor, wv: Tensor, wo: Tensor, w1: Tensor, w2: Tensor) -> Tensor:
    tokens = h.size(0)
    q = torch.matmul(h, wq).view(tokens, 8, 128).transpose(0, 1)
    k = torch.matmul(h, wk).view(tokens, 8, 128).transpose(0, 1)
    v = torch.matmul(h, wv).view(tokens, 8, 128).transpose(0, 1)
    scores = torch.softmax(torch.matmul(q, k.transpose(1, 2)) * 0.08838834764831845, dim=-1)
    mixed = torch.matmul(scores, v).transpose(0, 1).reshape(tokens, 1024)
    h = h + torch.matmul(mixed, wo)
    return h + torch.matmul(torch.relu(torch.matmul(h, w1)), w2)

def forward(self, audio: Tensor) -> Tensor:
    x = audio.reshape(2, 3528, 125).transpose(0, 1).reshape(3528, 250)
    h = torch.matmul(x, self.embed)
    h = self.block(h, self.q0, self.k0, self.v0, self.o0, self.a0, self.b0)
    h = self.block(h, self.q1, self.k1, self.v1, self.o1, self.a1, self.b1)
    h = self.block(h, self.q2, self.k2, self.v2, self.o2, self.a2, self.b2)
    h = self.block(h, self.q3, self.k3, self.v3, self.o3, self.a3, self.b3)
    out = torch.tanh(torch.matmul(h, self.head))
    return out.view(1, 3528, 4, 2, 125).permute(0, 2, 3, 1, 4).reshape(1, 4, 2, 441000)
)";

ml::ScriptPackage standIn() {
    ml::ScriptPackage script;
    script.source = source;
    script.description = {{{"audio", {1, 2, 441000}}}, {{"sources", {1, 4, 2, 441000}}}};
    script.halfWeights = true;
    std::uint64_t seed = 1;
    auto add = [&](std::string name, std::vector<std::int64_t> shape) {
        script.parameters.push_back({std::move(name), std::move(shape), 0.0f, 0.02f, seed++});
    };
    add("embed", {250, width});
    for (int i = 0; i < layers; ++i) {
        const auto n = std::to_string(i);
        for (const char* p : {"q", "k", "v", "o"}) add(p + n, {width, width});
        add("a" + n, {width, 4 * width});
        add("b" + n, {4 * width, width});
    }
    add("head", {width, 1000});
    return script;
}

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

double secondsPerWindow(ml::Model& model, int warmups, int runs) {
    auto input = ml::MultiArray::float32({1, 2, 441000});
    auto* samples = static_cast<float*>(input.data());
    for (std::int64_t i = 0; i < 2 * 441000; ++i)
        samples[i] = static_cast<float>((i * 7919) % 2000 - 1000) / 4000.0f;
    std::vector<double> times;
    for (int i = 0; i < warmups + runs; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        auto outputs = model.predict({{"audio", input}});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (i >= warmups) times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const auto work = fs::temp_directory_path() / ("quorvel-bench-heavy-" + std::to_string(getpid()));
    fs::create_directories(work);
    const auto script = standIn();
    std::int64_t parameters = 0;
    for (const auto& p : script.parameters) {
        std::int64_t count = 1;
        for (auto size : p.shape) count *= size;
        parameters += count;
    }
    ml::writeScriptPackage(script, work / "package");
    const auto compiled = ml::compileModel(work / "package", work);

    auto eight = ml::Model::open(compiled, {.threads = 8});
    const double window8 = secondsPerWindow(eight, 2, runs);
    auto two = ml::Model::open(compiled, {.threads = 2});
    const double window2 = secondsPerWindow(two, 2, runs);

    const auto blas =
        mapped({{"openblas", "openblas"}, {"libmkl", "mkl"}, {"/blas/libblas", "reference-blas"}}, "none");
    const auto allocator = mapped({{"libtcmalloc", "tcmalloc"}, {"libjemalloc", "jemalloc"}}, "glibc");
    std::printf("parameters=%lld\n%s", static_cast<long long>(parameters), ml::parallelInfo().c_str());
    std::printf("blas=%s allocator=%s window_s_8=%.3f window_s_2=%.3f ratio=%.2f\n", blas.c_str(),
                allocator.c_str(), window8, window2, window2 / window8);
    fs::remove_all(work);
    return 0;
}
