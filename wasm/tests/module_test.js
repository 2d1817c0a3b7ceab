// The modules as a page uses them, through hueh_module.js: what they import
// and export, the catalogue, and blend and merge on the cases the library
// defines, each pixel case as a lone pixel and inside runs of 3- and 4-byte
// pixels. Arguments: the module files.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const HuehModule = require('../hueh_module.js');

const kSlider = HuehModule.kHueSlider, kColour = HuehModule.kModeColour, kGrey = HuehModule.kModeGrey;
const kWrap = 2 ** 32;

// (B, G, R, S) and the bytes HueRotatePixel gives.
const kPixels = [
  [128, 128, 128, 77, 128, 128, 128],
  [0, 0, 0, 200, 0, 0, 0],
  [255, 255, 255, 1, 255, 255, 255],
  [0, 0, 255, 0, 0, 0, 255],
  [0, 0, 255, 1, 0, 4, 255],
  [0, 0, 255, 128, 255, 255, 0],
  [0, 0, 255, 255, 4, 0, 255],
  [0, 255, 0, 85, 255, 4, 0],
  [255, 0, 0, 170, 0, 255, 4],
  [51, 102, 204, 128, 204, 152, 51],
  [0, 0, 1, 128, 1, 1, 0],
  [10, 20, 30, 255, 10, 19, 30],
  [68, 32, 130, 0, 69, 32, 130],
  [199, 221, 1, 0, 198, 221, 0],
  [100, 150, 200, 0, 100, 150, 200],
  [51, 102, 204, 0, 51, 102, 204],
];

// Fills a fresh allocation with `bytes` and returns its offset.
function put(h, bytes) {
  const at = h.alloc(bytes.length);
  h.bytes(at, bytes.length).set(bytes);
  return at;
}

for (const file of process.argv.slice(2)) {
  const bytes = fs.readFileSync(file);
  const module = new WebAssembly.Module(bytes);
  const name = path.basename(file);
  const fresh = () => HuehModule.instantiateSync(module);

  test(`${name} imports nothing and exports the five functions and its memory`, () => {
    assert.deepEqual(WebAssembly.Module.imports(module), []);
    const exports = WebAssembly.Module.exports(module).map((e) => `${e.name}:${e.kind}`).sort();
    assert.deepEqual(exports, ['blend:function', 'get_blend_func_count:function', 'get_blend_func_key:function',
      'get_blend_func_name:function', 'memory:memory', 'merge:function']);
  });

  test(`${name} lists one blend function by its key and its code page 932 name`, () => {
    const h = fresh();
    const e = h.exports;
    assert.equal(e.get_blend_func_count(), 1);
    assert.deepEqual([...h.cString(e.get_blend_func_key(0))], [0x68, 0x75, 0x65, 0x68]);
    assert.deepEqual([...h.cString(e.get_blend_func_name(0))], [0x90, 0x46, 0x91, 0x8A, 0x95, 0xCF, 0x8D, 0x58,
      0x83, 0x58, 0x83, 0x89, 0x83, 0x43, 0x83, 0x5F, 0x81, 0x5B]);
    for (const index of [1, -1]) {
      assert.equal(e.get_blend_func_key(index), 0);
      assert.notEqual(e.get_blend_func_name(index), 0);
      assert.equal(h.cString(e.get_blend_func_name(index)).length, 0);
    }
    assert.equal(e.get_blend_func_name(0), e.get_blend_func_name(0));
    assert.deepEqual(h.catalogue(), [{ index: 0, key: 'hueh', name: '色相変更スライダー' }]);
  });

  test(`${name} rows live past the module's own memory, which grows for them`, () => {
    const h = fresh();
    const before = h.memory.buffer.byteLength;
    const at = h.alloc(3 * 65536 + 5);
    assert.ok(at >= before);
    assert.ok(h.memory.buffer.byteLength >= at + 3 * 65536 + 5);
    h.reset();
    assert.equal(h.alloc(1), at);
  });

  test(`${name} turns each pixel as HueRotatePixel does, alone and in runs`, () => {
    const h = fresh();
    for (const width of [3, 4]) {
      // Every case in turn, a run of four rounds of the table, byte 3 a pattern.
      const n = 4 * kPixels.length;
      const row = new Uint8Array(width * n), slider = new Uint8Array(n), want = new Uint8Array(width * n);
      for (let i = 0; i < n; ++i) {
        const [b, g, r, s, b2, g2, r2] = kPixels[i % kPixels.length];
        row.set([b, g, r], width * i);
        want.set([b2, g2, r2], width * i);
        if (width === 4) row[4 * i + 3] = want[4 * i + 3] = (i * 37 + 11) & 0xFF;
        slider[i] = s;
      }
      h.reset();
      const dst = put(h, row), sl = put(h, slider);
      h.blend(dst, 0, sl, width, 1, kColour, n, kSlider);
      assert.deepEqual(h.bytes(dst, row.length), want, `blend, ${width}-byte pixels`);
      const lone = put(h, row);
      for (let i = 0; i < n; ++i) h.blend(lone + width * i, 0, sl + i, width, 0, kColour, 1, kSlider);
      assert.deepEqual(h.bytes(lone, row.length), want, `blend, lone ${width}-byte pixels`);
      const src = put(h, row), alpha = put(h, slider.map((s, i) => i ^ s)), out = h.alloc(4 * n);
      h.merge(out, 0, src, sl, alpha, width, 1, 1, kColour, n, kSlider);
      const merged = h.bytes(out, 4 * n);
      for (let i = 0; i < n; ++i) {
        assert.deepEqual([...merged.subarray(4 * i, 4 * i + 4)],
          [...want.subarray(width * i, width * i + 3), i ^ slider[i]], `merge from ${width}-byte pixels, pixel ${i}`);
      }
    }
  });

  // Blend on a row of ten red pixels at byte 64 of a 256-byte allocation,
  // slider bytes 128: which pixels each call turns.
  const kRed = [0, 0, 255, 9], kTurned = [255, 255, 0, 9];
  const kAll = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9];
  const blendCases = [
    { what: 'index 1', args: { index: 1 }, turned: [] },
    { what: 'index -1', args: { index: -1 }, turned: [] },
    ...[kGrey, 0, 2, 4, -1].map((mode) => ({ what: `mode ${mode}`, args: { mode }, turned: [] })),
    { what: 'count 0', args: { count: 0 }, turned: [] },
    { what: 'destination stride 0', args: { stride: 0 }, turned: [] },
    { what: 'every pixel', args: {}, turned: kAll },
    { what: 'every packed 3-byte pixel', args: { stride: 3 }, turned: kAll },
    { what: 'slider stride 0', args: { sliderStride: 0 }, turned: kAll },
    { what: 'a counter whose end wraps below its start', args: { position: kWrap - 256, count: 100 }, turned: [] },
    { what: 'a counter that ends at 2^32 - 1', args: { position: kWrap - 41, count: 10 }, turned: kAll },
    // The counter takes 10, 7, 4, 1: four pixels, stepping back from pixel 9.
    { what: 'a stride of 2^32 - 3', args: { first: 9, position: 10, count: 5, stride: kWrap - 3 },
      turned: [9, 8, 7, 6] },
  ];
  test(`${name} blend turns only the pixels its arguments say`, () => {
    const h = fresh();
    for (const c of blendCases) {
      const a = { first: 0, position: 0, count: 10, stride: 4, sliderStride: 1, mode: kColour, index: kSlider,
        ...c.args };
      const width = a.stride === 4 ? 4 : 3;
      h.reset();
      const row = new Uint8Array(256);
      for (let i = 0; i < 10; ++i) row.set(kRed.slice(0, width), 64 + width * i);
      const at = put(h, row), sl = put(h, new Uint8Array(16).fill(128));
      h.blend(at + 64 + width * a.first, a.position, sl, a.stride, a.sliderStride, a.mode, a.count, a.index);
      const want = row.slice();
      for (const i of c.turned) want.set(kTurned.slice(0, width), 64 + width * i);
      assert.deepEqual(h.bytes(at, 256), want, c.what);
    }
  });

  test(`${name} merge writes packed pixels with alpha, and nothing for other indexes and modes`, () => {
    const h = fresh();
    const cases = [
      // mode, strides [src, slider, alpha], source bytes, slider, alpha row, output
      { mode: kColour, strides: [3, 1, 1], src: [0, 0, 255, 90, 90, 90], slider: [128, 128],
        alpha: [200, 7], out: [255, 255, 0, 200, 90, 90, 90, 7] },
      { mode: kColour, strides: [4, 0, 2], src: [0, 0, 255, 1, 0, 255, 0, 2], slider: [128],
        alpha: [5, 0, 6], out: [255, 255, 0, 5, 255, 0, 255, 6] },
      { mode: kGrey, strides: [1, 1, 1], src: [77, 78], slider: [3, 4], alpha: [9, 10], out: [77, 9, 78, 10] },
      // Grey rows step their alpha by the slider stride.
      { mode: kGrey, strides: [1, 2, 1], src: [77, 78], slider: [3, 4, 5], alpha: [9, 10, 11], out: [77, 9, 78, 11] },
    ];
    for (const c of cases) {
      h.reset();
      const src = put(h, c.src), sl = put(h, c.slider), alpha = put(h, c.alpha);
      const out = put(h, new Uint8Array(c.out.length + 4).fill(0xEE));
      const count = c.mode === kGrey ? c.out.length / 2 : c.out.length / 4;
      h.merge(out, 0, src, sl, alpha, ...c.strides, c.mode, count, kSlider);
      assert.deepEqual([...h.bytes(out, c.out.length + 4)], [...c.out, 0xEE, 0xEE, 0xEE, 0xEE], `mode ${c.mode}`);
      for (const [mode, index, n] of [[c.mode, 1, count], [c.mode, -1, count], [0, kSlider, count], [2, kSlider, count],
        [c.mode, kSlider, 0]]) {
        const untouched = put(h, new Uint8Array(c.out.length).fill(0xEE));
        h.merge(untouched, 0, src, sl, alpha, ...c.strides, mode, n, index);
        assert.ok(h.bytes(untouched, c.out.length).every((b) => b === 0xEE), `mode ${mode}, index ${index}, count ${n}`);
      }
    }
  });
}
