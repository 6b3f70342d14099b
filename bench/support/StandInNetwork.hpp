/*
 * Builds the description of a transformer-like network: TorchScript source, input and output
 * shapes, and a list of parameters to be filled. The source and the parameter list depend on each
 * other, because forward looks up by name and shape what the code below it adds. The input is cut
 * into 441,000 / 125 = 3,528 tokens of 2 × 125 = 250 values, and each leaves as 4 × 2 × 125 =
 * 1,000.
 */
#pragma once

// Stand-in for HTDemucs' cost: 50 M parameters in four transformer blocks over 3,528 tokens of
// the 10-s window, with attention scores of about 400 MB per block, stored in float16 like the
// shipped package. Same contract as the real model: "audio" [1, 2, 441000] in, "sources"
// [1, 4, 2, 441000] out.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ml/ModelRuntime.hpp"

namespace quorvel::bench {

inline ml::ScriptPackage standInNetwork() {
    // The source spells out four blocks and a width of 8 × 128 = 1,024, so neither number can
    // change here alone.
    constexpr int layers = 4;
    constexpr std::int64_t width = 1024;
    ml::ScriptPackage script;
    script.source = R"(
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
    script.description = {{{"audio", {1, 2, 441000}}}, {{"sources", {1, 4, 2, 441000}}}};
    script.halfWeights = true;
    std::uint64_t seed = 1;
    auto add = [&](std::string name, std::vector<std::int64_t> shape) {
        // Seeds count up from 1 in the order of the calls, so an added parameter shifts the seeds
        // of those after it.
        script.parameters.push_back({std::move(name), std::move(shape), 0.0f, 0.02f, seed++});
    };
    add("embed", {250, width});
    for (int i = 0; i < layers; ++i) {
        const auto n = std::to_string(i);
        // Gives q0, k0, v0 and o0 for the first block, the names forward reads from self.
        for (const char* p : {"q", "k", "v", "o"}) add(p + n, {width, width});
        add("a" + n, {width, 4 * width});
        add("b" + n, {4 * width, width});
    }
    add("head", {width, 1000});
    return script;
}

}  // namespace quorvel::bench
