#!/usr/bin/env python3
"""Exports the published HTDemucs network as Quorvel's vocal model package.

Run this on a machine that has the `demucs` Python package and its pretrained weights (the
first use of `demucs.pretrained.get_model` downloads them into the torch hub cache). The
result is a folder "HTDemucs_CoreML_FP16.mlpackage" with three files:

    Manifest.json      what the network takes and gives
    Data/model.pt      the TorchScript graph (parameters left empty)
    Data/weights.pt    the parameters, stored as float16 (float32 with --float32-weights)

Build Quorvel with it: cmake -DQUORVEL_MODEL_PACKAGE=/path/to/HTDemucs_CoreML_FP16.mlpackage

The wrapped network takes "audio" [1, 2, 441000] (10 s of 44.1 kHz stereo) and gives "sources"
[1, 4, 2, 441000] with the vocals as source 0 and the accompaniment as sources 1 to 3. HTDemucs
itself runs on segments of its training length; the wrapper splits the window into overlapping
segments and joins them with triangular weights, as demucs' own apply_model does.
"""

import argparse
import importlib.util
import json
import math
import os
import sys

import torch
import torch.nn.functional as F

WINDOW = 441000
SAMPLE_RATE = 44100
PACKAGE_NAME = "HTDemucs_CoreML_FP16.mlpackage"
MANIFEST = "Manifest.json"
GRAPH = "Data/model.pt"
WEIGHTS = "Data/weights.pt"
OVERLAP = 0.25


def members(network):
    """The networks of a bag of models with their per-source weights, or the network alone."""
    if hasattr(network, "models"):
        weights = getattr(network, "weights", None) or [[1.0] * len(network.sources)] * len(network.models)
        return list(zip(network.models, weights))
    return [(network, [1.0] * len(network.sources))]


def segment_length(network, frames):
    segment = getattr(network, "segment", None)
    if segment is None:
        return frames
    return min(frames, int(float(segment) * SAMPLE_RATE))


class SegmentedNetwork(torch.nn.Module):
    """Runs one network over a fixed-length window in overlapping segments of its own length."""

    def __init__(self, network, frames):
        super().__init__()
        self.network = network
        self.frames = frames
        self.segment = segment_length(network, frames)
        stride = max(1, int((1 - OVERLAP) * self.segment))
        self.offsets = list(range(0, frames, stride)) if self.segment < frames else [0]
        half = self.segment // 2
        ramp = torch.cat([torch.arange(1, half + 1), torch.arange(self.segment - half, 0, -1)]).float()
        self.register_buffer("transition", ramp / ramp.max(), persistent=False)

    def forward(self, audio):
        if self.segment >= self.frames:
            return self.network(audio)
        sources = None
        total_weight = torch.zeros(self.frames)
        for offset in self.offsets:
            length = min(self.segment, self.frames - offset)
            # Centre the segment on its stretch, with zeros beyond the window, as demucs does.
            delta = self.segment - length
            start = offset - delta // 2
            end = start + self.segment
            inner_start, inner_end = max(0, start), min(self.frames, end)
            chunk = F.pad(audio[..., inner_start:inner_end], (inner_start - start, end - inner_end))
            out = self.network(chunk)
            trim = (out.shape[-1] - length) // 2
            out = out[..., trim:trim + length]
            weight = self.transition[:length]
            if sources is None:
                sources = torch.zeros(out.shape[:-1] + (self.frames,), dtype=out.dtype)
            sources[..., offset:offset + length] += weight * out
            total_weight[offset:offset + length] += weight
        return sources / total_weight


class VocalSplit(torch.nn.Module):
    """[1, 2, WINDOW] audio -> [1, 4, 2, WINDOW] sources, vocals first."""

    def __init__(self, network, frames=WINDOW):
        super().__init__()
        names = list(network.sources)
        if len(names) != 4 or "vocals" not in names:
            raise ValueError("the network must give four sources, one of them 'vocals': %s" % names)
        vocals = names.index("vocals")
        self.order = [vocals] + [i for i in range(4) if i != vocals]
        self.parts = torch.nn.ModuleList(SegmentedNetwork(member, frames) for member, _ in members(network))
        weights = torch.tensor([w for _, w in members(network)], dtype=torch.float32)  # [models, sources]
        self.register_buffer("mix_weights", weights / weights.sum(dim=0, keepdim=True), persistent=False)

    def forward(self, audio):
        total = None
        for index, part in enumerate(self.parts):
            out = part(audio) * self.mix_weights[index].view(1, -1, 1, 1)
            total = out if total is None else total + out
        return total[:, self.order]


def owner_of(module, dotted):
    *path, leaf = dotted.split(".")
    for part in path:
        module = getattr(module, part)
    return module, leaf


def export(network, folder, half_weights=True, frames=WINDOW):
    """Traces the wrapped network and writes the package into `folder`."""
    network = network.eval()
    wrapper = VocalSplit(network, frames).eval()
    example = torch.zeros(1, 2, frames)
    with torch.no_grad():
        traced = torch.jit.trace(wrapper, example, check_trace=False)

    tensors = dict(traced.named_parameters())
    tensors.update(dict(traced.named_buffers()))
    weights = {}
    for name, tensor in tensors.items():
        value = tensor.detach().clone().contiguous()
        if half_weights and value.is_floating_point():
            value = value.half()
        weights[name] = value
        # The graph keeps an empty placeholder of the parameter's own type.
        owner, leaf = owner_of(traced, name)
        owner._c.setattr(leaf, torch.empty(0, dtype=tensor.dtype))

    os.makedirs(os.path.join(folder, "Data"), exist_ok=True)
    torch.jit.save(traced, os.path.join(folder, GRAPH))
    torch.save(weights, os.path.join(folder, WEIGHTS))
    manifest = {
        "format": "quorvel.torchscript",
        "formatVersion": 1,
        "graph": GRAPH,
        "weights": WEIGHTS,
        "inputs": [{"name": "audio", "shape": [1, 2, frames]}],
        "outputs": [{"name": "sources", "shape": [1, 4, 2, frames]}],
    }
    with open(os.path.join(folder, MANIFEST), "w") as out:
        json.dump(manifest, out, indent=2)
    return wrapper


def load_package(folder):
    """The package's graph with its weights put back (what Quorvel's compile step does)."""
    module = torch.jit.load(os.path.join(folder, GRAPH))
    weights = torch.load(os.path.join(folder, WEIGHTS))
    for name, value in weights.items():
        owner, leaf = owner_of(module, name)
        placeholder = getattr(owner, leaf)
        owner._c.setattr(leaf, value.to(placeholder.dtype) if value.is_floating_point() else value)
    return module.eval()


def check(wrapper, folder, frames=WINDOW, seed=0):
    """Largest difference between the eager wrapper and the exported package on noise."""
    generator = torch.Generator().manual_seed(seed)
    audio = torch.randn(1, 2, frames, generator=generator) * 0.1
    with torch.no_grad():
        expected = wrapper(audio)
        actual = load_package(folder)(audio)
    if actual.shape != (1, 4, 2, frames):
        raise RuntimeError("exported sources have shape %s" % (tuple(actual.shape),))
    return (expected - actual).abs().max().item()


def load_network(spec):
    """A network from "file.py:function", or the published model by name."""
    if ":" in spec and spec.split(":")[0].endswith(".py"):
        path, function = spec.rsplit(":", 1)
        loader = importlib.util.spec_from_file_location("quorvel_network", path)
        module = importlib.util.module_from_spec(loader)
        loader.loader.exec_module(module)
        return getattr(module, function)()
    from demucs.pretrained import get_model  # only needed for the published weights

    return get_model(spec)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--network", default="htdemucs",
                        help='published model name (default htdemucs) or "file.py:function" returning a network')
    parser.add_argument("--output", default=PACKAGE_NAME, help="package folder to write (default %(default)s)")
    parser.add_argument("--float32-weights", action="store_true", help="store the weights as float32")
    parser.add_argument("--no-check", action="store_true", help="skip comparing the package with the network")
    parser.add_argument("--tolerance", type=float, default=1e-2, help="largest difference the check accepts")
    args = parser.parse_args(argv)

    torch.set_grad_enabled(False)
    network = load_network(args.network)
    wrapper = export(network, args.output, half_weights=not args.float32_weights)
    print("wrote %s" % os.path.abspath(args.output))
    for name in (MANIFEST, GRAPH, WEIGHTS):
        print("  %-16s %12d bytes" % (name, os.path.getsize(os.path.join(args.output, name))))
    if not args.no_check:
        difference = check(wrapper, args.output)
        print("largest difference from the network: %.3g" % difference)
        if not math.isfinite(difference) or difference > args.tolerance:
            print("the exported package does not match the network", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
