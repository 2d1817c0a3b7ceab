#!/usr/bin/env bash
# Writes the seed corpus: one file per interesting run, in the input layout of
# row_fuzz.cpp. Kept for reference; the seeds themselves are committed.
set -euo pipefail
cd "$(dirname "$0")/corpus"

hex8() { printf '\\x%02x' $(($1 & 255)); }
le32() { hex8 $1; hex8 $(($1 >> 8)); hex8 $(($1 >> 16)); hex8 $(($1 >> 24)); }
# Colour pixels with the ends of the range, ties at the maximum and greys.
PIXELS='\x00\x00\xff\x80\x5a\x5a\x5a\x07\x33\x66\xcc\xc8\xff\xff\x00\x10\xfe\xff\xff\x40\x01\x00\x00\xff\x0a\x14\x1e\x00\xc7\xdd\x01\x55\x00\xff\xff\x81\x2c\xd3\x8e\x01'

# name op index-byte mode-byte position count stride slider-stride alpha-stride shifts
seed() {
  printf '%b' "$(hex8 $2)$(hex8 $3)$(hex8 $4)$(le32 $5)$(le32 $6)$(le32 $7)$(le32 $8)$(le32 $9)$(hex8 ${10})$(hex8 $((${10} >> 8)))$PIXELS" >"$1"
}

B=0 M=1 XB=2 XM=3
back() { echo $(( (1 << 32) - $1 )); }

for op in B M; do
  o=${!op}
  lo=$(echo $op | tr BM bm)
  seed $lo-3-byte-pixels            $o 0 0 0 7 3 1 1 0
  seed $lo-4-byte-pixels            $o 0 0 0 9 4 4 4 0
  seed $lo-odd-strides              $o 0 0 5 6 5 2 3 0
  seed $lo-overlapping-stride-1     $o 0 0 0 9 1 1 1 0
  seed $lo-overlapping-stride-2     $o 0 0 0 9 2 1 1 0
  seed $lo-colour-stride-0          $o 0 0 0 5 0 1 1 0
  seed $lo-slider-stride-0          $o 0 0 0 40 3 0 1 0
  seed $lo-backward-strides         $o 0 0 10 5 $(back 3) $(back 1) $(back 2) 0
  seed $lo-backward-overlapping     $o 0 0 0 12 $(back 1) 3 $(back 5) 0
  seed $lo-end-wraps-below-position $o 0 0 $((0xFFFFFF00)) 100 4 1 1 0
  seed $lo-run-up-to-2-32           $o 0 0 $((0xFFFFFFF4)) 2 4 1 1 0
  seed $lo-stride-2-31              $o 0 0 0 1 $((0x80000000)) $((0x80000000)) $((0x80000001)) 0
  seed $lo-count-times-stride-wraps $o 0 0 7 $((0x40000001)) 4 1 $((0xC0000000)) 0
  seed $lo-long-run                 $o 0 0 0 1000 3 1 1 0
  seed $lo-vector-tail              $o 0 0 0 37 4 1 4 0
  seed $lo-misaligned               $o 0 0 0 33 3 1 1 $((0x5A37))
done

seed export-blend-grey-mode      $XB 0 3 0 8 3 1 1 0
seed export-blend-index-1        $XB 4 0 0 8 3 1 1 0
seed export-blend-index-256      $XB 6 0 0 8 3 1 1 0
seed export-blend-mode-259       $XB 0 9 0 8 3 1 1 0
seed export-blend-colour         $XB 0 0 0 50 4 1 1 0
seed export-merge-colour         $XM 0 0 0 50 4 1 2 0
seed export-merge-grey           $XM 0 3 0 9 1 2 $((0x40000000)) 0
seed export-merge-grey-backward  $XM 0 3 10 5 $(back 1) $(back 2) 1 0
seed export-merge-index-minus-1  $XM 5 0 0 8 3 1 1 0
seed export-merge-mode-257       $XM 0 10 0 8 3 1 1 0
seed export-merge-mode-0         $XM 0 5 0 8 3 1 1 0
# The host's MXCSR, from bits 2-4 of the op byte (kHostStates): round down,
# flush-to-zero, flags raised, traps unmasked.
seed export-blend-round-down     $((XB | 2 << 2)) 0 0 0 50 4 1 1 0
seed export-merge-flush-to-zero  $((XM | 5 << 2)) 0 0 0 50 3 1 1 0
seed export-blend-flags-raised   $((XB | 6 << 2)) 0 0 0 1 4 1 1 0
seed export-merge-traps-unmasked $((XM | 7 << 2)) 0 0 0 40 4 0 1 0
seed export-blend-index-1-any-count  $XB 4 0 0 $((0xFFFFFFFF)) 1 1 1 0
seed export-merge-mode-2-any-count   $XM 0 6 0 $((0x7FFFFFFF)) 3 1 1 0
