#!/usr/bin/env bash
# Times `huehost blend` (default settings) against ImageMagick's
# `convert in.png -modulate 100,100,150 out.png` and libvips' `vips copy`
# on photo-like PNGs: a real photo scaled up, with noise, so that it
# compresses like a photograph. Prints one table: time, output size and peak
# resident memory of each, with ratios to ImageMagick from the same run.
# Then JPEG output: `huehost blend in.jpg 128 out.jpg` against
# `convert in.jpg -modulate 100,100,150 -quality Q out.jpg` on a JPEG of the
# same photo, Q being huehost's default quality; and, with
# HUEH_BENCH_QUALITIES="85 90 92 95", each quality's size and PSNR against
# huehost's lossless PNG output (how the default was chosen), and the size
# of ImageMagick's JPEG of those same pixels.
# Not a test; CI does not run it.
#
#   bash bench/host_bench.sh                 # 6000x4000 and 16000x16000; JPEG at 6000x4000
#   HUEH_BENCH_SIZES=6000x4000 HUEH_BENCH_JPEG_SIZES=6000x4000 bash bench/host_bench.sh
#   HUEH_BENCH_SIZES= HUEH_BENCH_JPEG_SIZES= bash bench/host_bench.sh   # the hostile files alone
#
# The photo: $HUEH_BENCH_PHOTO, else matplotlib's sample photograph from
# Debian's python-matplotlib-data. The 32-bit huehost.exe runs under Wine on
# the largest size when build/win32 has it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
hueh_need "${HUEH_BENCH_PACKAGES[@]}"
root=$PWD
host=$root/build/linux/bin/huehost
host_exe=$root/build/win32/bin/huehost.exe
work=${HUEH_BENCH_DIR:-$root/build/bench}
sizes=${HUEH_BENCH_SIZES-"6000x4000 16000x16000"}
jpeg_sizes=${HUEH_BENCH_JPEG_SIZES-6000x4000}
qualities=${HUEH_BENCH_QUALITIES:-}

# The real ImageMagick: /usr/local/bin/convert may be a wrapper around it.
convert=/usr/bin/convert-im6.q16
[ -x "$convert" ] || convert=$(command -v convert)
vips=$(command -v vips || true)
[ -x "$host" ] || { echo "build huehost first: cmake --build --preset linux" >&2; exit 1; }

photo=${HUEH_BENCH_PHOTO:-}
if [ -z "$photo" ]; then
  for candidate in /usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg \
                   /usr/lib/python3/dist-packages/skimage/data/chelsea.png; do
    [ -f "$candidate" ] && { photo=$candidate; break; }
  done
fi
[ -n "$photo" ] || {
  echo "no photo: install python-matplotlib-data or set HUEH_BENCH_PHOTO to a photograph" >&2
  exit 1
}

mkdir -p "$work"
cd "$work"
# Debian's policy.xml caps ImageMagick at 128 megapixels and 1 GiB of disk
# cache, which refuses 16000x16000; this one lifts the caps for the run.
mkdir -p im-policy
cat >im-policy/policy.xml <<'EOF'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="32GiB"/>
</policymap>
EOF
export MAGICK_CONFIGURE_PATH=$work/im-policy

# Runs a command and leaves "seconds peak_kilobytes" in $measured.
if [ -x /usr/bin/time ]; then
  measure() {
    /usr/bin/time -f "%e %M" -o time.out "$@" >/dev/null 2>run.err || { cat run.err >&2; return 1; }
    measured=$(tail -n 1 time.out)
  }
else
  measure() {
    measured=$(python3 - "$@" <<'EOF'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print("%.2f %d" % (time.monotonic() - start, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
EOF
)
  }
fi

megabytes() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

rows=()
row() {  # size, program, seconds, output bytes, peak KB; ratios to ImageMagick's row
  rows+=("$(printf '| %s | %s | %s | %s | %s | %s | %s |' "$1" "$2" "$3" "$(ratio "$im_seconds" "$3")" \
    "$(megabytes "$4")" "$(ratio "$4" "$im_bytes")" "$(awk -v k="$5" 'BEGIN { printf "%.0f", k / 1024 }')")")
}

echo "photo: $photo; cores: $(nproc); huehost $("$host" --version | cut -d' ' -f2)" >&2
for size in $sizes; do
  input=photo-$size.png
  slider=slider-$size.png
  if [ ! -f "$input" ]; then
    echo "making $input" >&2
    "$convert" "$photo" -resize "$size!" -attenuate 0.6 +noise Gaussian -strip "png:$input"
    # A left-to-right ramp, the slider people make first.
    "$convert" -size "${size#*x}x${size%x*}" gradient:black-white -rotate 90 -depth 8 -strip "png:$slider"
  fi

  measure "$convert" "$input" -modulate 100,100,150 im.png
  read -r im_seconds im_kb <<<"$measured"
  im_bytes=$(stat -c %s im.png)
  row "$size" "convert -modulate 100,100,150" "$im_seconds" "$im_bytes" "$im_kb"

  measure "$host" blend "$input" "$slider" huehost.png
  read -r seconds kb <<<"$measured"
  row "$size" "huehost blend" "$seconds" "$(stat -c %s huehost.png)" "$kb"

  if [ -n "$vips" ]; then
    measure "$vips" copy "$input" vips.png
    read -r seconds kb <<<"$measured"
    row "$size" "vips copy" "$seconds" "$(stat -c %s vips.png)" "$kb"
  fi

  if [ "$size" = "${sizes##* }" ] && [ -f "$host_exe" ] && command -v wine >/dev/null; then
    # The 32-bit build in the prefix its tests made.
    measure env WINEARCH=win32 WINEPREFIX="$root/build/win32/wine-prefix" WINEDEBUG=-all wine "$host_exe" blend "$input" "$slider" \
      huehost-win32.png
    read -r seconds kb <<<"$measured"
    row "$size" "huehost.exe (32-bit, Wine)" "$seconds" "$(stat -c %s huehost-win32.png)" "$kb"
  fi
  rm -f im.png huehost.png vips.png huehost-win32.png
done

if [ ${#rows[@]} -gt 0 ]; then
  echo "| image | program | time (s) | speed vs convert | output (MB) | size vs convert | peak RSS (MB) |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
fi

# ---- JPEG output ----
# The default quality, from `huehost --help`.
quality=$("$host" --help | sed -n 's/.*JPEG quality, 1 to 100 (default \([0-9]*\)).*/\1/p')
[ -n "$quality" ] || { echo "no default quality in huehost --help" >&2; exit 1; }
rows=()
for size in $jpeg_sizes; do
  input=photo-$size.jpg
  if [ ! -f "$input" ]; then
    echo "making $input" >&2
    "$convert" "$photo" -resize "$size!" -attenuate 0.6 +noise Gaussian -strip -quality 92 "$input"
  fi
  measure "$convert" "$input" -modulate 100,100,150 -quality "$quality" im.jpg
  read -r im_seconds im_kb <<<"$measured"
  im_bytes=$(stat -c %s im.jpg)
  row "$size" "convert -modulate 100,100,150 -quality $quality" "$im_seconds" "$im_bytes" "$im_kb"

  measure "$host" blend "$input" 128 huehost.jpg
  read -r seconds kb <<<"$measured"
  row "$size" "huehost blend (quality $quality)" "$seconds" "$(stat -c %s huehost.jpg)" "$kb"
  rm -f im.jpg huehost.jpg
done
if [ ${#rows[@]} -gt 0 ]; then
  echo
  echo "| JPEG in, JPEG out | program | time (s) | speed vs convert | output (MB) | size vs convert | peak RSS (MB) |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
fi

if [ -n "$qualities" ]; then
  size=${jpeg_sizes%% *}
  input=photo-$size.jpg
  "$host" blend "$input" 128 lossless.png
  echo
  # ImageMagick on the same pixels: huehost's lossless output, at the
  # quality and the chroma sampling (the base's) that huehost used.
  sampling=$("${convert/convert/identify}" -format '%[jpeg:sampling-factor]' "$input" | cut -d, -f1)
  echo "| quality | huehost (MB) | convert (MB) | size vs convert | huehost PSNR (dB) | convert, same pixels (MB) | huehost vs it |"
  echo "|---|---|---|---|---|---|---|"
  for q in $qualities; do
    "$host" --quality "$q" blend "$input" 128 q.jpg
    "$convert" "$input" -modulate 100,100,150 -quality "$q" im-q.jpg
    "$convert" lossless.png -sampling-factor "$sampling" -quality "$q" im-same.jpg
    psnr=$("${convert/convert/compare}" -metric PSNR lossless.png q.jpg null: 2>&1 >/dev/null || true)
    psnr=$(awk -v p="$psnr" 'BEGIN { printf "%.1f", p }')
    a=$(stat -c %s q.jpg) b=$(stat -c %s im-q.jpg) c=$(stat -c %s im-same.jpg)
    echo "| $q | $(megabytes "$a") | $(megabytes "$b") | $(ratio "$a" "$b") | $psnr | $(megabytes "$c") | $(ratio "$a" "$c") |"
  done
  rm -f lossless.png q.jpg im-q.jpg im-same.jpg
fi

# ---- Hostile files ----
# Each ends in exit status 2 and one line (the CMYK JPEG in 0 and a note),
# in a few seconds and little memory, whatever its header or metadata
# claims. The files are written by the host tests' fixtures at full size
# (the metadata bombs are 1 MB chunks holding 1 GiB of zeros).
seeds=$root/build/linux/bin/huehost_reader_seeds
if [ -x "$seeds" ] && [ -x /usr/bin/time ]; then
  hostile=$work/hostile
  [ -f "$hostile/jpeg-65500-progressive.jpg" ] || "$seeds" --hostile "$hostile"
  cd "$hostile"
  echo
  echo "| hostile file | as | exit | time (s) | peak RSS (MB) | stderr |"
  echo "|---|---|---|---|---|---|"
  hostile_case() {  # label, role, huehost arguments
    local label=$1 role=$2
    shift 2
    /usr/bin/time -f "%x %e %M" -o time.out "$host" "$@" >/dev/null 2>run.err || true
    read -r status seconds kb <<<"$(tail -n 1 time.out)"
    printf '| %s | %s | %s | %s | %s | %s |\n' "$label" "$role" "$status" "$seconds" \
      "$(awk -v k="$kb" 'BEGIN { printf "%.0f", k / 1024 }')" "$(head -n 1 run.err | sed 's/|/\\|/g')"
    rm -f out.png
  }
  hostile_case "palette index past PLTE" base blend palette-index-past-plte.png small.png out.png
  hostile_case "palette index past PLTE" slider blend small.png palette-index-past-plte.png out.png
  hostile_case "palette index past PLTE" mask merge small.png small.png out.png --alpha palette-index-past-plte.png
  for cut in 1 2 3 4; do
    hostile_case "IEND CRC cut by $cut" base blend iend-crc-cut-$cut.png small.png out.png
  done
  for n in 40000 100000; do
    hostile_case "interlaced ${n}x$n, 121 bytes" "base, slider" blend interlaced-$n.png interlaced-$n.png out.png
  done
  for type in iCCP zTXt iTXt; do
    hostile_case "$type: 1 GiB of zeros in 1 MB" base blend bomb-$type.png small.png out.png
  done
  hostile_case "RGB row of 4 GiB + 2 bytes" "base, slider" blend row-past-4-gib.png row-past-4-gib.png out.png
  # Headers that claim huge rows over 64 bytes of image data (the JPEGs: a
  # 16x16 image's data under a 65500x65500 frame).
  hostile_claim() {  # label, file
    hostile_case "$1, $(stat -c %s "$2") bytes" "base, slider" blend "$2" "$2" out.png
  }
  hostile_claim "grey 2^30 x 1" wide-grey-2-30x1.png
  hostile_claim "RGB 2^30 x 1" wide-rgb-2-30x1.png
  hostile_claim "grey 2^29 x 2" wide-grey-2-29x2.png
  hostile_claim "interlaced grey 2^30 x 1" wide-interlaced-grey-2-30x1.png
  hostile_claim "JPEG frame of 65500x65500" jpeg-65500.jpg
  hostile_claim "progressive JPEG frame of 65500x65500" jpeg-65500-progressive.jpg
  hostile_case "CMYK JPEG, CMYK profile" base blend cmyk-with-cmyk-profile.jpg small.png out.png
  rm -f time.out run.err
fi
