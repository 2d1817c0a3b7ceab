#!/usr/bin/env bash
# Times huehost's PNG writer at every zlib level, on one thread and on
# several, against ImageMagick's encoding of the same photo-like image.
#
#   bench/png_writer_bench.sh [IN.png] [THREADS]
#
# Without IN.png it makes one: ImageMagick's built-in photograph (rose:)
# scaled to 6000x4000 with noise, so that it compresses like a photograph.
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
  input=$work/photo.png
  "$convert" rose: -filter Lanczos -resize '6000x4000!' -attenuate 0.25 +noise Gaussian -depth 8 "$input"
fi

start=$(date +%s%N)
"$convert" "$input" "$work/imagemagick.png"
end=$(date +%s%N)
echo "ImageMagick ($convert in.png out.png): $(stat -c %s "$work/imagemagick.png") bytes," \
     "$(( (end - start) / 1000000 )) ms (decoding included)"
"$bench" "$input" --reference "$work/imagemagick.png" --levels 0-9 --threads "1,$threads" --runs 2
