#!/bin/sh
# Regenerates the filter test fixtures with ImageMagick/libtiff/libpng and Python's zlib-free
# TIFF strip extraction. The decoded reference is always the raw pixel dump of the same tool.
set -e
cd "$(dirname "$0")"
convert -size 203x61 xc:white -fill black -draw "rectangle 10,10 60,40" -draw "circle 120,30 140,45" \
    -draw "line 0,0 202,60" -pointsize 18 -draw "text 150,20 'Ag'" -monochrome ccitt.pbm
convert -size 37x23 gradient:red-blue -fill green -draw "circle 18,11 25,15" -depth 8 photo.ppm
convert photo.ppm -depth 8 rgb:photo.rgb
convert photo.ppm -define png:compression-filter=5 -define png:compression-level=9 PNG24:photo.png
convert photo.ppm -quality 90 photo.jpg
convert photo.jpg -depth 8 rgb:photo_jpg.rgb
tmp=$(mktemp -d)
convert ccitt.pbm -compress Group4 "$tmp/g4.tif"
convert ccitt.pbm -compress Fax "$tmp/g3.tif"
convert photo.ppm -compress LZW "$tmp/lzw.tif"
convert photo.ppm -compress RLE "$tmp/rle.tif"
convert photo.ppm -compress Zip -define tiff:predictor=2 "$tmp/zip2.tif"
python3 - "$tmp" <<'PY'
import struct, sys, base64
tmp = sys.argv[1]
def strips(path):
    d = open(path, 'rb').read()
    e = '<' if d[:2] == b'II' else '>'
    off = struct.unpack(e + 'I', d[4:8])[0]
    n = struct.unpack(e + 'H', d[off:off + 2])[0]
    tags = {}
    for i in range(n):
        t, ty, c = struct.unpack(e + 'HHI', d[off + 2 + 12 * i:off + 10 + 12 * i])
        raw = d[off + 10 + 12 * i:off + 14 + 12 * i]
        size = 2 if ty == 3 else 4
        fmt = e + ('H' if ty == 3 else 'I')
        src, at = (raw, 0) if size * c <= 4 else (d, struct.unpack(e + 'I', raw)[0])
        v = [struct.unpack(fmt, src[at + size * k:at + size * (k + 1)])[0] for k in range(c)]
        tags[t] = v
    return b''.join(d[o:o + c] for o, c in zip(tags[273], tags[279]))
open('ccitt_g4.bin', 'wb').write(strips(tmp + '/g4.tif'))
open('ccitt_g3.bin', 'wb').write(strips(tmp + '/g3.tif'))
open('photo_lzw.bin', 'wb').write(strips(tmp + '/lzw.tif'))
open('photo_packbits.bin', 'wb').write(strips(tmp + '/rle.tif'))
open('photo_tiffpred.bin', 'wb').write(strips(tmp + '/zip2.tif'))
# The zlib stream of the PNG (IDAT chunks joined): PNG predictors, one filter byte per row.
d = open('photo.png', 'rb').read()
pos, idat = 8, b''
while pos < len(d):
    length, kind = struct.unpack('>I4s', d[pos:pos + 8])
    if kind == b'IDAT':
        idat += d[pos + 8:pos + 8 + length]
    pos += 12 + length
open('photo_pngpred.bin', 'wb').write(idat)
open('photo_a85.txt', 'wb').write(base64.a85encode(open('photo.rgb', 'rb').read(), adobe=True, wrapcol=72))
PY
rm -rf "$tmp" photo.ppm photo.png
