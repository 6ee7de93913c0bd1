#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into the folder given (one
sub-folder per target), from pictures made here: every format in the modes,
bit depths and layouts the decoders have paths for. Nothing is downloaded.
Needs Pillow (python3-pil) and ImageMagick's convert (imagemagick)."""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image, PngImagePlugin

out_root = sys.argv[1]
seeds = {}


def add(target, name, data):
    seeds.setdefault(target, {})[name] = data


def picture(mode, w=13, h=9):
    """A small picture with every sample different enough to show layout faults."""
    rgba = Image.new("RGBA", (w, h))
    rgba.putdata([((x * 19 + y * 7) % 256, (x * 5 + y * 31) % 256, (x * y * 11) % 256,
                   255 if (x + y) % 3 else (x * 40) % 256) for y in range(h) for x in range(w)])
    if mode == "RGBA":
        return rgba
    if mode == "P":
        return rgba.convert("RGB").quantize(16)
    if mode == "I;16":
        return rgba.convert("L").convert("I").point(lambda v: v * 257).convert("I;16")
    return rgba.convert(mode)


def pil(img, fmt, **kw):
    b = io.BytesIO()
    img.save(b, fmt, **kw)
    return b.getvalue()


def magick(img, spec, *args):
    """Runs ImageMagick's convert from a PNG of `img` to `spec` (e.g. PNG48:-)."""
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "in.png")
        img.save(src)
        return subprocess.run(["convert", src, *args, spec], check=True, capture_output=True).stdout


def exif_block(orientation, big_endian=False):
    """A TIFF-structured EXIF block with Orientation, Make and an empty sub-IFD."""
    e = "<" if not big_endian else ">"
    head = (b"II*\0" if not big_endian else b"MM\0*") + struct.pack(e + "I", 8)
    make = b"Pindo\0"
    entries = [(0x010F, 2, len(make), 8 + 2 + 3 * 12 + 4), (0x0112, 3, 1, orientation), (0x8769, 4, 1, 0)]
    ifd = struct.pack(e + "H", len(entries))
    for tag, typ, count, value in entries:
        if typ == 3:
            ifd += struct.pack(e + "HHIHH", tag, typ, count, value, 0)
        else:
            ifd += struct.pack(e + "HHII", tag, typ, count, value)
    ifd += struct.pack(e + "I", 0)
    return head + ifd + make


# PNG: every colour type and depth, interlaced, with metadata chunks.
for mode in ["1", "L", "LA", "P", "RGB", "RGBA", "I;16"]:
    add("png", f"{mode.replace(';', '')}.png", pil(picture(mode), "PNG"))
info = PngImagePlugin.PngInfo()
info.add_text("Comment", "seed")
info.add_itxt("XML:com.adobe.xmp", "<x:xmpmeta><tiff:Orientation>6</tiff:Orientation></x:xmpmeta>")
add("png", "text_exif.png", pil(picture("RGB"), "PNG", pnginfo=info, exif=exif_block(6)))
add("png", "trns_p.png", pil(picture("P"), "PNG", transparency=3))
add("png", "trns_rgb.png", pil(picture("RGB"), "PNG", transparency=(19, 5, 0)))
add("png", "one_pixel.png", pil(picture("RGB", 1, 1), "PNG"))
add("png", "rgb48.png", magick(picture("RGB"), "PNG48:-"))
add("png", "rgba64.png", magick(picture("RGBA"), "PNG64:-"))
add("png", "interlaced.png", magick(picture("RGBA"), "PNG32:-", "-interlace", "PNG"))
add("png", "grey4.png", magick(picture("L"), "PNG:-", "-depth", "4"))
add("png", "grey2.png", magick(picture("L"), "PNG:-", "-depth", "2"))

# JPEG: grey, colour, CMYK, progressive, subsampling, restart markers, EXIF.
for mode in ["L", "RGB", "CMYK"]:
    add("jpeg", f"{mode}.jpg", pil(picture(mode), "JPEG", quality=80))
add("jpeg", "progressive.jpg", pil(picture("RGB"), "JPEG", progressive=True))
add("jpeg", "progressive_grey.jpg", pil(picture("L"), "JPEG", progressive=True))
add("jpeg", "444.jpg", pil(picture("RGB"), "JPEG", subsampling=0))
add("jpeg", "422.jpg", pil(picture("RGB"), "JPEG", subsampling=1))
add("jpeg", "exif6.jpg", pil(picture("RGB"), "JPEG", exif=b"Exif\0\0" + exif_block(6)))
add("jpeg", "exif8_be.jpg", pil(picture("RGB"), "JPEG", exif=b"Exif\0\0" + exif_block(8, True)))
add("jpeg", "restart.jpg", magick(picture("RGB"), "JPEG:-", "-define", "jpeg:restart-interval=1"))
add("jpeg", "dpi.jpg", pil(picture("RGB"), "JPEG", dpi=(300, 300)))


def with_segments(jpeg, marker, payload, n):
    """`jpeg` with n copies of one small segment right after its start of image."""
    segment = b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload
    return jpeg[:2] + segment * n + jpeg[2:]


# Tens of thousands of empty EXIF segments and profile chunks.
add("jpeg", "many_exif_segments.jpg", with_segments(seeds["jpeg"]["RGB.jpg"], 0xE1, b"Exif\0\0", 50000))
add("jpeg", "many_icc_chunks.jpg", with_segments(seeds["jpeg"]["RGB.jpg"], 0xE2, b"ICC_PROFILE\0\1\1", 20000))

# TIFF: modes, compressions, tiles, planes, orientation, depths.
for mode in ["1", "L", "LA", "P", "RGB", "RGBA", "I;16", "CMYK"]:
    add("tiff", f"{mode.replace(';', '')}.tif", pil(picture(mode), "TIFF"))
for comp in ["tiff_lzw", "tiff_adobe_deflate", "packbits", "jpeg"]:
    add("tiff", f"{comp}.tif", pil(picture("RGB"), "TIFF", compression=comp))
add("tiff", "group4.tif", pil(picture("1"), "TIFF", compression="group4"))
add("tiff", "tiled.tif", magick(picture("RGBA"), "TIFF:-", "-define", "tiff:tile-geometry=8x8"))
add("tiff", "planar.tif", magick(picture("RGB"), "TIFF:-", "-interlace", "plane"))
add("tiff", "rgb16.tif", magick(picture("RGB"), "TIFF:-", "-depth", "16"))
add("tiff", "float.tif", magick(picture("RGB"), "TIFF:-", "-define", "quantum:format=floating-point", "-depth", "32"))
add("tiff", "oriented.tif", magick(picture("RGB"), "TIFF:-", "-orient", "RightTop"))
add("tiff", "two_pages.tif", pil(picture("RGB"), "TIFF", save_all=True, append_images=[picture("L")]))

# WebP: lossy, lossless, alpha, animated, metadata.
add("webp", "lossy.webp", pil(picture("RGB"), "WEBP", quality=70))
add("webp", "lossless.webp", pil(picture("RGB"), "WEBP", lossless=True))
add("webp", "alpha.webp", pil(picture("RGBA"), "WEBP", quality=70))
add("webp", "alpha_lossless.webp", pil(picture("RGBA"), "WEBP", lossless=True))
add("webp", "exif.webp", pil(picture("RGB"), "WEBP", exif=exif_block(6)))
add("webp", "animated.webp", pil(picture("RGBA"), "WEBP", save_all=True,
                                  append_images=[picture("RGB"), picture("RGBA").rotate(90)], duration=40))

# GIF: palette, transparency, interlace, animation, an offset frame.
add("gif", "p.gif", pil(picture("P"), "GIF"))
add("gif", "transparent.gif", pil(picture("P"), "GIF", transparency=2))
add("gif", "interlaced.gif", pil(picture("P", 13, 20), "GIF", interlace=True))
add("gif", "animated.gif", pil(picture("P"), "GIF", save_all=True, append_images=[picture("L").convert("P")],
                               duration=50, loop=0))
add("gif", "offset.gif", magick(picture("P", 5, 4), "GIF:-", "-page", "20x20+7+9"))
add("gif", "one_pixel.gif", pil(picture("P", 1, 1), "GIF"))


def many_frames_gif(n):
    """A 1x1 GIF of n one-pixel frames, written by hand (Pillow would merge them)."""
    frame = b"\x2c" + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x44\x01\x00"
    head = b"GIF89a" + struct.pack("<HHBBB", 1, 1, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
    return head + frame * n + b"\x3b"


add("gif", "hundred_thousand_frames.gif", many_frames_gif(100000))

# BMP: 1, 4, 8, 24, 32 bits, run-length coded, old and new headers.
for mode in ["1", "L", "P", "RGB", "RGBA"]:
    add("bmp", f"{mode}.bmp", pil(picture(mode), "BMP"))
add("bmp", "rle8.bmp", magick(picture("P"), "BMP3:-", "-compress", "RLE"))
add("bmp", "four_bit.bmp", magick(picture("RGB"), "BMP3:-", "-colors", "16", "-depth", "4"))
add("bmp", "os2.bmp", magick(picture("RGB"), "BMP2:-"))
add("bmp", "v5_alpha.bmp", magick(picture("RGBA"), "BMP:-"))

# ICO and PNM: the smallest and the usual shapes.
add("ico", "rgba.ico", pil(picture("RGBA", 16, 16), "ICO"))
add("ico", "two_sizes.ico", pil(picture("RGBA", 32, 32), "ICO", sizes=[(16, 16), (32, 32)]))
add("pnm", "rgb.ppm", pil(picture("RGB"), "PPM"))
add("pnm", "grey.pgm", pil(picture("L"), "PPM"))
add("pnm", "bits.pbm", pil(picture("1"), "PPM"))
add("pnm", "ascii.ppm", b"P3\n2 2\n255\n255 0 0  0 255 0\n0 0 255  9 9 9\n")

# More ICO and PNM layouts: bitmap entries beside PNG ones, 16-bit samples, PAM.
try:
    add("ico", "bmp_entries.ico", pil(picture("RGBA", 32, 32), "ICO", sizes=[(16, 16), (32, 32)], bitmap_format="bmp"))
except (TypeError, ValueError, OSError):
    pass


def ico_of(entries):
    """An icon file of (directory width, height, bits, data) entries, written by hand."""
    head = struct.pack("<HHH", 0, 1, len(entries))
    at = 6 + 16 * len(entries)
    for w, h, bits, data in entries:
        head += struct.pack("<BBBBHHII", w & 0xFF, h & 0xFF, 0, 0, 1, bits, len(data), at)
        at += len(data)
    return head + b"".join(e[3] for e in entries)


def dib(w, h, bits, colours=0):
    """A bitmap entry of w x h at `bits` a pixel: header, colour table, rows, mask."""
    table = b"".join(struct.pack("<I", (i * 0x102030) & 0xFFFFFF) for i in range(colours))
    stride, mask_stride = (w * bits + 31) // 32 * 4, (w + 31) // 32 * 4
    rows = bytes((x * 7 + y * 3) % 256 for y in range(h) for x in range(stride))
    mask = bytes((0x80 if y == 0 else 0) if x == 0 else 0 for y in range(h) for x in range(mask_stride))
    return struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bits, 0, 0, 0, 0, colours, 0) + table + rows + mask


png_texts = PngImagePlugin.PngInfo()
for i in range(3):
    png_texts.add_text(f"Comment{i}", "t" * 20000, zip=True)
add("ico", "png_with_texts.ico", ico_of([(16, 16, 32, pil(picture("RGBA", 16, 16), "PNG", pnginfo=png_texts))]))
add("ico", "bitmaps.ico", ico_of([(5, 4, 1, dib(5, 4, 1, 2)), (5, 4, 4, dib(5, 4, 4, 16)), (5, 4, 8, dib(5, 4, 8, 256)),
                                  (6, 3, 24, dib(6, 3, 24)), (6, 3, 32, dib(6, 3, 32))]))
add("ico", "png_and_bitmap.ico", ico_of([(0, 0, 32, pil(picture("RGB", 256, 2), "PNG")), (16, 16, 8, dib(16, 16, 8, 4))]))
add("pnm", "grey16.pgm", b"P5\n3 2\n65535\n" + bytes(range(12)))
add("pnm", "rgb.pam", b"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + bytes(range(8)))
add("pnm", "comment.ppm", b"P6\n# made here\n2 1\n255\n" + bytes(range(6)))

# Legal pictures of many pixels in a few bytes (a deflated PNG, a bitmap
# whose run-length code ends at once, a GIF of one long run): each would take
# a door longer than the time-out, so every target's pixel cap must leave it
# out of the run.
def zero_png(w, h):
    """A w x h 8-bit grey PNG of zeros, one deflated stream."""
    z = zlib.compressobj(9)
    row = bytes(w + 1)
    data = b"".join(z.compress(row) for _ in range(h)) + z.flush()

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    ihdr = struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def rle8_bmp(w, h):
    """A w x h run-length coded 8-bit bitmap whose code ends at once: every pixel index 0."""
    palette = b"".join(struct.pack("<BBBB", i, i, i, 0) for i in range(256))
    bits = b"\x00\x01"
    offset = 14 + 40 + len(palette)
    return (b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 1, len(bits), 2835, 2835, 256, 0) + palette + bits)


def zero_gif(w, h):
    """A w x h GIF of index 0 everywhere: LZW codes for ever longer runs of zeros."""
    codes, size, free, run, left = [(4, 3)], 3, 6, 1, w * h  # the clear code first
    while left > 0:
        take = min(run, left)
        codes.append((0 if take == 1 else 6 + take - 2, size))
        left -= take
        if free < 4096:
            free += 1
            if free > (1 << size) and size < 12:
                size += 1
            run = take + 1
        else:
            codes.append((4, size))
            size, free, run = 3, 6, 1
    codes.append((5, size))
    acc, bits, stream = 0, 0, bytearray()
    for code, width in codes:
        acc |= code << bits
        bits += width
        while bits >= 8:
            stream.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        stream.append(acc & 0xFF)
    blocks = b"".join(bytes([len(stream[i:i + 255])]) + stream[i:i + 255] for i in range(0, len(stream), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff" +
            b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x02" + blocks + b"\x00\x3b")


add("png", "large_64mp.png", zero_png(8192, 8192))  # 64 KiB: within the optimiser's input cap
add("bmp", "large_rle_150mp.bmp", rle8_bmp(12247, 12247))
add("gif", "large_179mp.gif", zero_gif(13377, 13377))  # the most pixels a picture may have
add("ico", "large_png_entry.ico", ico_of([(0, 0, 8, seeds["png"]["large_64mp.png"])]))

# RAW: LibRaw reads TIFF-based and JPEG-based containers; the TIFF seeds stand in.
for name, data in seeds["tiff"].items():
    add("raw", name, data)
add("raw", "rgb.jpg", seeds["jpeg"]["RGB.jpg"])

# The optimiser takes PNG streams.
seeds["png_optimizer"] = dict(seeds["png"])

# Pictures of extreme shapes, a few hundred bytes each: what sizes computed
# from a picture must refuse or handle.
shapes = {}
for w, h in [(20000, 20), (40000, 16), (65535, 1), (1, 65535), (3, 30000)]:
    shapes[f"shape_{w}x{h}.png"] = pil(Image.new("RGB", (w, h), (40, 120, 200)), "PNG")
shapes["shape_2000x1.gif"] = pil(Image.new("P", (2000, 1)), "GIF")
# A small PNG whose text chunk claims 2 GiB: no reader may take it at its word.
ihdr_png = pil(picture("RGB", 2, 2), "PNG")
shapes["huge_text_chunk.png"] = ihdr_png[:33] + struct.pack(">I", 0x7FFFFFF0) + b"tEXt" + b"Comment\0" + b"x" * 64


def pictures(*formats):
    out = dict(shapes)
    for fmt in formats:
        out.update({f"{fmt}_{name}": data for name, data in seeds[fmt].items()})
    return out


# The doors after decoding take any picture file.
seeds["batch_estimate"] = pictures("png", "jpeg", "gif", "webp", "bmp", "tiff")
seeds["sizes"] = pictures("png", "gif", "bmp")
seeds["optimize_worker"] = pictures("png", "jpeg", "webp")
seeds["batch_worker"] = pictures("png", "jpeg", "gif", "webp", "bmp")
seeds["ad_picture"] = pictures("png", "jpeg", "webp", "gif")
seeds["drop"] = pictures("png", "jpeg", "bmp", "webp")

# Fonts: the program's built-in face (read from its source), whole and cut short.
font_source = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "raster",
                                "builtin_font_data.cpp")).read()
font_array = font_source[font_source.index("kBuiltinFontData[] = {") + len("kBuiltinFontData[] = {"):]
font_bytes = bytes(int(v, 16) for v in font_array[:font_array.index("}")].replace("\n", " ").split(",") if v.strip())
add("font", "builtin.ttf", font_bytes)
add("font", "cut.ttf", font_bytes[: len(font_bytes) // 3])

# .cube tables.
def cube(n, extra=""):
    rows = [f"{r / (n - 1):.6f} {g / (n - 1):.6f} {b / (n - 1):.6f}"
            for b in range(n) for g in range(n) for r in range(n)]
    return (extra + f"LUT_3D_SIZE {n}\n" + "\n".join(rows) + "\n").encode()

add("cube", "identity2.cube", cube(2))
add("cube", "identity3.cube", cube(3, '# comment\nTITLE "seed"\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n'))
add("cube", "crlf.cube", cube(2).replace(b"\n", b"\r\n"))
add("cube", "exponents.cube", b"LUT_3D_SIZE 2\n" + b"1e-1 -2.5E+0 .5\n" * 8)
add("cube", "one_d.cube", b"LUT_1D_SIZE 2\n0 0 0\n1 1 1\n" + cube(2))

# Settings files.
add("config", "typical.json", b'{\n  "consent_version": 1,\n  "install_id": "0123456789abcdef0123456789abcdef",\n'
    b'  "save_root": "/home/u/Pictures",\n  "recent": ["a.png", "b.jpg"],\n  "window": {"w": 1200, "h": 800}\n}\n')
add("config", "unicode.json", '{"제목": "사진 \\u00e9", "n": -1.5e3, "t": true, "z": null}'.encode())
add("config", "nested.json", b'{"a": {"b": {"c": [1, [2, [3, {"d": []}]]]}}}')

# Advertisement catalogues: both shapes, every key spelling, hostile entries.
add("catalogue", "object.json", open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets",
                                                  "pindo-ads.json"), "rb").read())
add("catalogue", "list.json", '[{"shortUrl": "https://s.example/a", "productName": "키보드", "salesPrice": "12900.5", '
    '"salePrice": 20000, "ratingAverage": "4.5", "imageUrl": " https://i.example/a.png "}, '
    '{"link": "HTTP://s.example", "keyword": "k", "discountedSalePrice": 0, "discountedRate": false}]'.encode())
add("catalogue", "hostile.json", b'{"ads": [7, null, {"url": "file:///etc/passwd"}, {"url": "http://[::1"}, '
    b'{"url": "https://s.example", "product": ["x"]}, {"url": "https://s.example", "price": 1e999, "rating": "nan"}]}')

# Many entries within the size caps: the shapes whose parse must stay linear.
add("config", "many_keys.json", ("{" + ", ".join(f'"k{i}": {i}' for i in range(5000)) + "}").encode())
add("catalogue", "many_empty.json", ('{"ads": [{"url": "https://s.example/a"}' + ", {}" * 20000 + "]}").encode())

# Update manifests: the shape the feed publishes, and odd ones.
add("manifest", "manifest.json", b'{"version": "0.2.0", "url": "https://updates.example/pindo-0.2.0.exe", '
    b'"sha256": "' + b"ab" * 32 + b'", "sig": "' + b"cd" * 64 + b'", "notes": "\xec\x83\x88 \xeb\xb2\x84\xec\xa0\x84"}')
add("manifest", "odd.json", b'{"version": [1, {"a": [2]}], "url": 7, "sig": null}')

# EXIF blocks as decoders hand them over (no "Exif\0\0" prefix).
for o in range(1, 9):
    add("exif", f"orientation{o}.bin", exif_block(o, big_endian=o % 2 == 0))
add("exif", "pil.bin", Image.new("RGB", (1, 1)).getexif().tobytes() or exif_block(1))

# Text chunks: the chunk type, keyword and placement in the first byte, the
# count in the second, then the text.
add("png_text", "xmp_itxt.bin", bytes([2 | 0 << 2 | 16, 1]) + b"<x:xmpmeta/>")
add("png_text", "exif_ztxt.bin", bytes([1 | 1 << 2 | 16, 1]) + b"\nexif\n      8\n49492a0008000000\n")
add("png_text", "many_comments.bin", bytes([1 | 2 << 2 | 16, 200]) + b"a" * 4000)
# The resampler: a 178,956,970 x 1 grey picture to 800 x 1, and a tall RGBA one.
add("resample", "widest.bin", bytes([0, 0, 0, 0]) + (178_956_969).to_bytes(4, "big") + bytes(4) + (799).to_bytes(4, "big") + bytes(12))
add("resample", "tall_rgba.bin", bytes([0, 0, 0, 7]) + (16_000_000).to_bytes(4, "big") + bytes(4) + (299).to_bytes(4, "big") + (199).to_bytes(4, "big") + bytes(8))

for target, files in seeds.items():
    folder = os.path.join(out_root, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
print(f"seeds: {sum(len(f) for f in seeds.values())} files for {len(seeds)} targets in {out_root}")
