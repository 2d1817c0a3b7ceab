#!/usr/bin/env bash
# How huehost's default thread count fits the work. Not a test; CI does not
# run it.
#  1. A batch: 200 small photos (200x150 to 640x480, half JPEG, half PNG,
#     written as PNG and JPEG) through `xargs -P 8` on 7 CPUs, at the
#     default threads against --threads 1: the default must cost nothing
#     when the CPUs are already busy with other files.
#  2. One large photo (6000x4000, PNG in, PNG out) at the default against
#     --threads 1, on all the CPUs this script may use: the default must use
#     them all; and under `taskset -c 0,1` the most threads huehost has at
#     once (/proc/PID/status), which must be 2.
#
#   bash bench/thread_bench.sh
#   HUEH_BENCH_BATCH_CPUS=2-8 HUEH_BENCH_RUNS=3 bash bench/thread_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
hueh_need "${HUEH_BENCH_PACKAGES[@]}"
root=$PWD
host=${HUEH_BENCH_HOST:-$root/build/linux/bin/huehost}
work=${HUEH_BENCH_DIR:-$root/build/bench}/threads
cpus=${HUEH_BENCH_BATCH_CPUS:-2-8}
runs=${HUEH_BENCH_RUNS:-3}
convert=/usr/bin/convert-im6.q16
[ -x "$convert" ] || convert=$(command -v convert)
[ -x "$host" ] || { echo "build huehost first: cmake --build --preset linux" >&2; exit 1; }
photo=${HUEH_BENCH_PHOTO:-/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg}
mkdir -p "$work/batch"
cd "$work"

if [ ! -f batch/199.png ] && [ ! -f batch/199.jpg ]; then
  echo "making 200 small photos" >&2
  for i in $(seq 0 199); do
    w=$((200 + (i * 37) % 441)); h=$((w * 3 / 4))
    ext=$([ $((i % 2)) -eq 0 ] && echo jpg || echo png)
    "$convert" "$photo" -resize "${w}x$h!" -attenuate 0.6 +noise Gaussian -strip -quality 92 "batch/$i.$ext"
  done
fi
[ -f photo-6000x4000.png ] ||
  "$convert" "$photo" -resize '6000x4000!' -attenuate 0.6 +noise Gaussian -strip png:photo-6000x4000.png

seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }

# Each file once, written as the other format.
batch() {  # extra huehost options
  local start end
  start=$(date +%s%N)
  ls batch/*.jpg batch/*.png | taskset -c "$cpus" xargs -P 8 -I{} sh -c \
    'case "$1" in *.jpg) out=out/$(basename "$1" .jpg).png ;; *) out=out/$(basename "$1" .png).jpg ;; esac
     exec "$0" '"$*"' blend "$1" 128 "$out"' "$host" {}
  end=$(date +%s%N)
  seconds "$start" "$end"
}
mkdir -p out
echo "| batch of 200 on CPUs $cpus, xargs -P 8 | run | default threads (s) | --threads 1 (s) | default / 1 |"
echo "|---|---|---|---|---|"
for run in $(seq 1 "$runs"); do
  d=$(batch)
  one=$(batch --threads 1)
  echo "| 200 photos, 200x150 to 640x480 | $run | $d | $one | $(awk -v a="$d" -v b="$one" 'BEGIN { printf "%.3f", a / b }') |"
done
rm -rf out

echo
echo "| 6000x4000 PNG to PNG | CPUs | threads | time (s) | speed vs --threads 1 |"
echo "|---|---|---|---|---|"
allowed=$(taskset -pc $$ | sed 's/.*: //')
for run in $(seq 1 "$runs"); do
  start=$(date +%s%N); "$host" --threads 1 blend photo-6000x4000.png 128 large.png; end=$(date +%s%N)
  one=$(seconds "$start" "$end")
  start=$(date +%s%N); "$host" blend photo-6000x4000.png 128 large.png; end=$(date +%s%N)
  d=$(seconds "$start" "$end")
  echo "| run $run | $allowed | 1 | $one | 1.00 |"
  echo "| run $run | $allowed | default ($(nproc)) | $d | $(awk -v a="$one" -v b="$d" 'BEGIN { printf "%.2f", a / b }') |"
done

# The most threads at once under an affinity of two CPUs.
taskset -c 0,1 "$host" blend photo-6000x4000.png 128 large.png &
pid=$!
most=0
while kill -0 "$pid" 2>/dev/null; do
  n=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
  [ "${n:-0}" -gt "$most" ] && most=$n
  sleep 0.01
done
wait "$pid"
echo
echo "under taskset -c 0,1: at most $most threads at once"
rm -f large.png
