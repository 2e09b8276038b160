#!/usr/bin/python3
"""Writes the image files that other programs made, read by the raster tests.

Run by hand from this folder with Debian's python3 (python3-openimageio, python3-pil,
python3-numpy) and imagemagick installed; the tests themselves need none of them.
Every image holds a pattern the tests compute; y counts from the top row:
- most: sample (x, y, c) is (37 x + 101 y + 60 c) mod 256 for 8 bits, 97 times that mod 65536
  for 16;
- the 4-bit BMP: colour index i = (x + 2 y) mod 16 is (16 i, 255 - 16 i, 7 i);
- the 1-bit BMP: white where (x + y) mod 3 is 0, else black;
- the JPEG: jpeg_rgb_pil.rgb holds its pixels as decoded by PIL, top row first, RGB;
- the Cineon file: its writer converts to log codes, so cineon_im.codes holds the 10-bit codes
  OpenImageIO reads from it, little-endian uint16, top row first, RGB.
"""
import subprocess
import numpy as np
import OpenImageIO as oiio
from PIL import Image

W, H = 37, 23


def pattern(nc, wide):
    y, x, c = np.mgrid[0:H, 0:W, 0:nc]
    v = (37 * x + 101 * y + 60 * c) % 256
    return (v * 97 % 65536).astype(np.uint16) if wide else v.astype(np.uint8)


def oiio_write(name, nc, wide, **attrs):
    layout = oiio.ImageSpec(W, H, nc, oiio.UINT16 if wide else oiio.UINT8)
    for k, v in attrs.items():
        if k == "tile":
            layout.tile_width = layout.tile_height = v
        else:
            layout.attribute(k, v)
    out = oiio.ImageOutput.create(name)
    out.open(name, layout)
    out.write_image(pattern(nc, wide))
    out.close()


def pil(nc):
    a = pattern(nc, False)
    return Image.fromarray(a[:, :, 0] if nc == 1 else a, {1: "L", 3: "RGB", 4: "RGBA"}[nc])


oiio_write("tiff_rgb8_lzw.tif", 3, False, compression="lzw")
oiio_write("tiff_rgba16.tif", 4, True)
oiio_write("tiff_grey16.tif", 1, True, compression="zip")
oiio_write("tiff_tiled8.tif", 3, False, tile=16)
oiio_write("tiff_tiled16_rgba.tif", 4, True, tile=16, compression="zip")
oiio_write("tiff_botleft8.tif", 3, False, Orientation=4)
oiio_write("tiff_rightbot8.tif", 3, False, Orientation=6)
oiio_write("tiff_packbits_rps5.tif", 3, False, compression="packbits", **{"tiff:RowsPerStrip": 5})
pil(1).save("tiff_grey8_pil.tif")

pil(3).save("tga_rgb_rle_pil.tga", compression="tga_rle")
pil(4).save("tga_rgba_rle_pil.tga", compression="tga_rle")
pil(1).save("tga_grey_pil.tga")
subprocess.run(["/usr/bin/convert", "tiff_rgb8_lzw.tif", "-compress", "RLE", "tga_rgb_rle_im.tga"], check=True)

pil(3).save("bmp24_pil.bmp")
pil(1).save("bmp8_pil.bmp")
y, x = np.mgrid[0:H, 0:W]
Image.fromarray(np.where((x + y) % 3 == 0, 255, 0).astype(np.uint8), "L").convert("1").save("bmp1_pil.bmp")
i = (x + 2 * y) % 16
Image.fromarray(np.stack([16 * i, 255 - 16 * i, 7 * i], axis=2).astype(np.uint8), "RGB").save("/tmp/bmp4.png")
subprocess.run(["/usr/bin/convert", "/tmp/bmp4.png", "-type", "Palette", "BMP3:bmp4_im.bmp"], check=True)

subprocess.run(["/usr/bin/convert", "tiff_rgba16.tif", "-alpha", "off", "-depth", "10", "cineon_im.cin"],
               check=True)
codes = oiio.ImageInput.open("cineon_im.cin").read_image(0, 0, 0, 3, oiio.UINT16)
open("cineon_im.codes", "wb").write(np.rint(codes * 1023.0 / 65535.0).astype("<u2").tobytes())
pil(3).save("jpeg_rgb_pil.jpg", quality=95)
open("jpeg_rgb_pil.rgb", "wb").write(np.asarray(Image.open("jpeg_rgb_pil.jpg").convert("RGB")).tobytes())
