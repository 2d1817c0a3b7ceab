#!/usr/bin/env bash
# Times huehost's PNG writer at every zlib level, on one thread and on
# several, against ImageMagick's and libvips' encodings of the same
# photo-like image (a PNG made from a JPEG photo measures JPEG to PNG).
#
#   bench/png_writer_bench.sh [IN.png] [THREADS]
#
# Without IN.png it makes one as bench/host_bench.sh does: a photograph
# ($HUEH_BENCH_PHOTO, matplotlib's sample photo, else ImageMagick's built-in
# rose:) scaled to 6000x4000 with noise, so that it compresses like one.
# Needs the linux build (cmake --preset linux && cmake --build --preset linux).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bench=$here/build/linux/bin/png_writer_bench
[ -x "$bench" ] || { echo "build the linux preset first: $bench is missing" >&2; exit 2; }
# The real ImageMagick, not a wrapper that may stand before it on the PATH.
convert=$(command -v convert-im6.q16 || command -v convert)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=${1:-}
threads=${2:-$(nproc)}
if [ -z "$input" ]; then
  photo=${HUEH_BENCH_PHOTO:-}
  sample=/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg
  if [ -z "$photo" ]; then
    if [ -f "$sample" ]; then photo=$sample; else photo=rose:; fi
  fi
  input=$work/photo.png
  "$convert" "$photo" -resize '6000x4000!' -attenuate 0.6 +noise Gaussian -strip "png:$input"
  echo "image: $photo scaled to 6000x4000, with noise"
fi

start=$(date +%s%N)
"$convert" "$input" "$work/imagemagick.png"
end=$(date +%s%N)
echo "ImageMagick ($convert in.png out.png): $(stat -c %s "$work/imagemagick.png") bytes," \
     "$(( (end - start) / 1000000 )) ms (decoding included)"
if command -v vips >/dev/null; then
  start=$(date +%s%N)
  vips copy "$input" "$work/vips.png"
  end=$(date +%s%N)
  echo "libvips (vips copy in.png out.png): $(stat -c %s "$work/vips.png") bytes," \
       "$(( (end - start) / 1000000 )) ms (decoding included)"
fi
"$bench" "$input" --reference "$work/imagemagick.png" --levels 0-9 --threads "1,$threads" --runs 2
