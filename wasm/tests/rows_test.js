// The SIMD128 module against the plain one, byte for byte, through the
// exports of each: seeded random runs of every length from 0 to four passes
// and one more, 3- and 4-byte pixels and other strides (backward ones too),
// slider and alpha strides 0 to 4 and backward, counters that wrap, rows that
// overlap (which only the plain loop's order can do), and runs that end on
// the memory's last byte, where one byte read too many traps. Merge's output
// starts as each of two fills, so that a byte left out shows.
// Arguments: the SIMD128 module, the plain module.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const test = require('node:test');
const HuehModule = require('../hueh_module.js');

const [simdFile, plainFile] = process.argv.slice(2);
const kColour = HuehModule.kModeColour, kSlider = HuehModule.kHueSlider;
const kWrap = 2 ** 32;
const kCases = 4000;

// xorshift32, so that a failure names a case that runs again.
function Random(seed) {
  let x = seed >>> 0 || 1;
  const next = () => {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    return x;
  };
  return { next, below: (n) => next() % n, pick: (list) => list[next() % list.length] };
}

// Pixel bytes biased to greys, 0 and 255, and ties between channels.
function fill(random, bytes) {
  for (let i = 0; i < bytes.length; i += 3) {
    const kind = random.below(6);
    const c = random.below(256);
    for (let j = i; j < i + 3 && j < bytes.length; ++j) {
      bytes[j] = kind === 0 ? c : kind === 1 ? random.pick([0, 255]) : kind === 2 && j > i ? bytes[j - 1]
        : random.below(256);
    }
  }
}

const kStrides = [3, 3, 4, 4, 4, 5, 6, 8, 2, 1, 0, kWrap - 3, kWrap - 4, kWrap - 7];
const kSliderStrides = [0, 1, 1, 2, 3, 4, kWrap - 1];
const kRegion = 8192;  // bytes of each row's region; runs start in its middle

// One random call: its arguments and where its rows lie in a region of
// kRegion bytes a row (colour, slider, alpha, out), offsets from the region's start.
function makeCase(random) {
  const merge = random.below(3) === 0;
  const stride = random.pick(kStrides);
  const count = random.below(8) === 0 ? random.pick([64, 100, 257]) : random.below(34);
  const position = random.below(6) === 0 ? kWrap - random.below(2000) : random.below(4) === 0 ? random.below(kWrap) : 0;
  const layout = { colour: 4096 + random.below(64), slider: 4096 + random.below(64), alpha: 4096 + random.below(64),
    out: random.below(64) };
  // Some runs overlap another row: the slider inside the colour row, or
  // merge's output over its source.
  const overlap = random.below(8) === 0 ? random.pick(['slider', 'out']) : null;
  return { merge, stride, count, position, overlap, layout, sliderStride: random.pick(kSliderStrides),
    alphaStride: random.pick(kSliderStrides), seed: random.next() };
}

// Runs `c` in module h and returns the region's bytes after the call.
function run(h, c, outFill) {
  h.reset();
  const at = h.alloc(4 * kRegion);
  const region = h.bytes(at, 4 * kRegion);
  const random = Random(c.seed);
  fill(random, region.subarray(0, 3 * kRegion));
  region.subarray(3 * kRegion).fill(outFill);
  const colour = at + c.layout.colour;
  const slider = c.overlap === 'slider' ? colour + 1 : at + kRegion + c.layout.slider;
  const alpha = at + 2 * kRegion + c.layout.alpha;
  const out = c.overlap === 'out' ? colour : at + 3 * kRegion + c.layout.out;
  if (c.merge) {
    h.merge(out, c.position, colour, slider, alpha, c.stride, c.sliderStride, c.alphaStride, kColour, c.count, kSlider);
  } else {
    h.blend(colour, c.position, slider, c.stride, c.sliderStride, kColour, c.count, kSlider);
  }
  return h.bytes(at, 4 * kRegion).slice();
}

// The first byte that differs, or -1.
function firstDifference(want, got) {
  for (let i = 0; i < want.length; ++i) {
    if (got[i] !== want[i]) return i;
  }
  return -1;
}

const simd = HuehModule.instantiateSync(fs.readFileSync(simdFile));
const plain = HuehModule.instantiateSync(fs.readFileSync(plainFile));

test('the SIMD128 module carries the kernel, the plain module does not', () => {
  const names = (file) => Buffer.from(WebAssembly.Module.customSections(new WebAssembly.Module(fs.readFileSync(file)),
    'name')[0]).toString('latin1');
  for (const fn of ['BlendRow_WASM_SIMD128', 'MergeRow_WASM_SIMD128']) {
    assert.ok(names(simdFile).includes(fn), `${simdFile} has no ${fn}`);
    assert.ok(!names(plainFile).includes(fn), `${plainFile} has ${fn}`);
  }
});

test(`${kCases} random runs give the plain module's bytes`, () => {
  const random = Random(0x6875_6568);
  for (let n = 0; n < kCases; ++n) {
    const c = makeCase(random);
    // Under each of two fills of merge's output: a byte the plain loop
    // writes differs from one of them at least.
    for (const outFill of [0x5A, 0xA5]) {
      const want = run(plain, c, outFill), got = run(simd, c, outFill);
      const at = firstDifference(want, got);
      assert.equal(at, -1, `case ${n} ${JSON.stringify(c)}: byte ${at} of the region is ${got[at]}, want ${want[at]}`);
    }
  }
});

test('runs that end on the memory\'s last byte read nothing past it', () => {
  for (const merge of [false, true]) {
    for (const stride of [3, 4]) {
      for (let count = 1; count <= 33; ++count) {
        const got = [];
        for (const h of [plain, simd]) {
          h.reset();
          // The last pixel's byte 2 is the memory's last byte.
          const end = h.memory.buffer.byteLength + 65536;
          h.alloc(end - h.top, 1);
          const colour = end - (count - 1) * stride - 3, slider = colour - 64 - count, out = slider - 4 * count - 64;
          const random = Random(count * 8 + stride);
          fill(random, h.bytes(out, end - out));
          if (merge) {
            h.merge(out, 0, colour, slider, slider, stride, 1, 1, kColour, count, kSlider);
          } else {
            h.blend(colour, 0, slider, stride, 1, kColour, count, kSlider);
          }
          got.push(h.bytes(out, end - out).slice());
        }
        assert.deepEqual(got[1], got[0], `${merge ? 'merge' : 'blend'}, ${stride}-byte pixels, ${count}`);
      }
    }
  }
});
