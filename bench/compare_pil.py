#!/usr/bin/python3
"""Times the blur and the five-factor adjustment in Pillow and in bench_ops.

Run with Debian's interpreter (python3-pil):
    /usr/bin/python3 bench/compare_pil.py [path/to/bench_ops]

Both sides work on 1920 x 1080 noise. Pillow runs on one thread; bench_ops is
timed on all cores and with OpenCV's workers held to one thread.
"""
import json
import os
import subprocess
import sys
import time

from PIL import Image, ImageEnhance, ImageFilter

W, H = 1920, 1080
TARGET = 3.0


def noise(mode):
    return Image.frombytes(mode, (W, H), os.urandom(W * H * len(mode)))


def warm(rgb, warmth):
    k = warmth * 0.6
    r, g, b = rgb.split()
    r = r.point([max(0, min(255, int(v + k))) for v in range(256)])
    b = b.point([max(0, min(255, int(v - k))) for v in range(256)])
    return Image.merge("RGB", (r, g, b))


def adjust(im):
    alpha = im.getchannel("A") if im.mode == "RGBA" else None
    x = im.convert("RGB")
    x = ImageEnhance.Brightness(x).enhance(1.1)
    x = ImageEnhance.Contrast(x).enhance(1.2)
    x = ImageEnhance.Color(x).enhance(1.3)
    x = ImageEnhance.Sharpness(x).enhance(1.4)
    x = warm(x, 20)
    if alpha is None:
        return x.convert("RGBA")
    return Image.merge("RGBA", (*x.split(), alpha))


def pil_ms(fn, arg, seconds=2.0):
    fn(arg)
    n, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        fn(arg)
        n += 1
    return (time.perf_counter() - start) / n * 1000


def ours_ms(binary):
    out = subprocess.run(
        [binary, "--benchmark_format=json", "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True).stdout
    res = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            res[b["run_name"].split("/real_time")[0]] = b["real_time"]
    return res


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "dev", "bench", "bench_ops")
    rgb, rgba = noise("RGB"), noise("RGBA")
    pil = {
        "BM_GaussianBlur10/rgb": pil_ms(lambda im: im.filter(ImageFilter.GaussianBlur(10)), rgb),
        "BM_GaussianBlur10/rgba": pil_ms(lambda im: im.filter(ImageFilter.GaussianBlur(10)), rgba),
        "BM_AdjustAllFive/rgb": pil_ms(adjust, rgb),
        "BM_AdjustAllFive/rgba": pil_ms(adjust, rgba),
    }
    ours = ours_ms(binary)
    print(f"{'operation (1920x1080)':28} {'Pillow ms':>10} {'ours ms':>9} {'x':>6} {'1 thread':>9} {'x':>6}")
    ok = True
    for name, p in pil.items():
        a, s = ours[name], ours[name + "_1thread"]
        ok = ok and p / a >= TARGET
        print(f"{name:28} {p:10.1f} {a:9.1f} {p / a:6.1f} {s:9.1f} {p / s:6.1f}")
    print(f"target: {TARGET:.0f}x faster on all cores -> {'met' if ok else 'NOT met'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
