#!/usr/bin/python3
"""Times the widely used raster library's Lanczos resize on the picture that
bench_resample uses (4032 x 3024 to 860 x 645, RGB and RGBA), for comparison.

Run with Debian's own interpreter (python3-pil, python3-numpy):
    /usr/bin/python3 bench/compare_pil_resize.py [--runs N]
and compare with build/<preset>/bench/bench_resample.
"""
import argparse
import statistics
import time

import numpy as np
from PIL import Image

W, H, OUT_W, OUT_H = 4032, 3024, 860, 645


def photo():
    """Gradients with noise and a soft alpha ramp, like the C++ benchmark."""
    x = np.arange(W, dtype=np.int32)[None, :]
    y = np.arange(H, dtype=np.int32)[:, None]
    rgb = np.empty((H, W, 3), dtype=np.int32)
    rgb[..., 0] = x * 255 // W
    rgb[..., 1] = y * 255 // H
    rgb[..., 2] = (x ^ y) & 255
    rng = np.random.default_rng(1)
    rgb += np.rint(rng.normal(0, 12, rgb.shape)).astype(np.int32)
    rgb = np.clip(rgb, 0, 255).astype(np.uint8)
    alpha = ((x + y) * 255 // (W + H)).astype(np.uint8)
    rgba = np.dstack([rgb, alpha])
    return Image.fromarray(rgb, "RGB"), Image.fromarray(rgba, "RGBA")


def timed(img, runs):
    img.resize((OUT_W, OUT_H), Image.LANCZOS)  # warm-up
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        img.resize((OUT_W, OUT_H), Image.LANCZOS)
        times.append((time.perf_counter() - t0) * 1000.0)
    return statistics.median(times), min(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    import PIL

    print(f"Pillow {PIL.__version__}, {W}x{H} -> {OUT_W}x{OUT_H}, Lanczos, {args.runs} runs")
    rgb, rgba = photo()
    for name, img in (("RGB", rgb), ("RGBA", rgba)):
        median, best = timed(img, args.runs)
        print(f"{name:5s} median {median:8.2f} ms   best {best:8.2f} ms")


if __name__ == "__main__":
    main()
