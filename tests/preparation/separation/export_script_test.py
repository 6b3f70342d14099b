"""Runs the model export script on a small stand-in network and checks the package it writes:
its files, the wrapping (vocals first, segments joined back into the whole window) and that
Quorvel's own model runtime compiles and runs it. Exits 77 (skipped) without torch."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import torch
except ImportError:
    print("torch is not installed for %s; skipping" % sys.executable)
    sys.exit(77)

SCRIPT, TEST_PROGRAM = sys.argv[1], sys.argv[2]
WINDOW = 441000

STAND_IN = '''
import torch

class StandIn(torch.nn.Module):
    """Shaped like HTDemucs: 7.8-s segments, four sources with the vocals last. Each source is a
    pointwise mix of the two channels, so segmenting cannot change the result."""
    sources = ["drums", "bass", "other", "vocals"]
    samplerate = 44100
    segment = 7.8
    audio_channels = 2

    def __init__(self):
        super().__init__()
        self.mix = torch.nn.Conv1d(2, 8, kernel_size=1, bias=False)
        with torch.no_grad():
            # drums, bass, other: parts of the side signal; vocals: the mid signal.
            rows = [[0.25, -0.25], [-0.25, 0.25], [0.125, -0.125], [-0.125, 0.125],
                    [0.125, -0.125], [-0.125, 0.125], [0.5, 0.5], [0.5, 0.5]]
            self.mix.weight.copy_(torch.tensor(rows).view(8, 2, 1))
        self.calls = []

    def forward(self, mix):
        assert mix.shape[-1] == int(self.segment * self.samplerate), mix.shape
        return self.mix(mix).view(mix.shape[0], 4, 2, mix.shape[-1])

def make():
    return StandIn()
'''


def main():
    work = tempfile.mkdtemp(prefix="quorvel-export-")
    try:
        check_export(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_export(work):
    stand_in = os.path.join(work, "standin.py")
    with open(stand_in, "w") as out:
        out.write(STAND_IN)
    package = os.path.join(work, "HTDemucs_CoreML_FP16.mlpackage")
    subprocess.run([sys.executable, SCRIPT, "--network", stand_in + ":make", "--output", package,
                    "--tolerance", "1e-6"], check=True)

    with open(os.path.join(package, "Manifest.json")) as manifest_file:
        manifest = json.load(manifest_file)
    assert manifest["inputs"] == [{"name": "audio", "shape": [1, 2, WINDOW]}], manifest
    assert manifest["outputs"] == [{"name": "sources", "shape": [1, 4, 2, WINDOW]}], manifest
    weights = torch.load(os.path.join(package, "Data/weights.pt"))
    assert weights["parts.0.network.mix.weight"].dtype == torch.float16, weights.keys()

    # The package gives the stand-in's sources with the vocals moved first.
    sys.path.insert(0, os.path.dirname(SCRIPT))
    import export_htdemucs

    module = export_htdemucs.load_package(package)
    audio = torch.randn(1, 2, WINDOW, generator=torch.Generator().manual_seed(3)) * 0.3
    with torch.no_grad():
        sources = module(audio)
    left, right = audio[0, 0], audio[0, 1]
    mid, side = (left + right) * 0.5, (left - right)
    expected_vocals = torch.stack([mid, mid])
    expected_instrumental = torch.stack([side * 0.5, -side * 0.5])
    assert sources.shape == (1, 4, 2, WINDOW), sources.shape
    assert torch.allclose(sources[0, 0], expected_vocals, atol=1e-5), "vocals are not source 0"
    assert torch.allclose(sources[0, 1:].sum(dim=0), expected_instrumental, atol=1e-5), "accompaniment"
    assert torch.allclose(sources[0, 1], torch.stack([side * 0.25, -side * 0.25]), atol=1e-5), "drums second"

    # Quorvel's runtime compiles the package and the worker gives the instrumental.
    env = dict(os.environ, QUORVEL_EXPORTED_PACKAGE=package)
    run = subprocess.run([TEST_PROGRAM, "--gtest_filter=ExportedPackage.*"], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(run.stdout)
    assert run.returncode == 0 and "[  PASSED  ] 1 test" in run.stdout and "SKIPPED" not in run.stdout

    print("export script: ok")


if __name__ == "__main__":
    main()
