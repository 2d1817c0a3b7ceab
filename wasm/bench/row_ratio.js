// Speed of the SIMD128 module (hueh.wasm) against the plain loops
// (hueh_plain.wasm), through their exports: blend and merge of rows of 4,096
// and 1,048,576 4-byte pixels, random and never grey, with a slider byte
// each. Each figure is the best of several rounds, the modules timed in turn
// in each round, so that the ratio comes from one run; each timing covers
// 4 Mi pixels or more, beyond the coarse clock a page gets. The same
// measure() runs in Node and in a page:
//
//   node row_ratio.js hueh_plain.wasm hueh.wasm            # in Node
//   node row_ratio.js --page OUT.html hueh_plain.wasm hueh.wasm
//       # writes a page that runs it when opened (the modules inlined);
//       # run_page.js runs it in headless Chromium
(function (root) {
  'use strict';

  const kRounds = 7;
  const kTimedPixels = 1 << 22;

  // xorshift32.
  function random(seed) {
    let x = seed >>> 0 || 1;
    return () => {
      x ^= x << 13; x >>>= 0;
      x ^= x >>> 17;
      x ^= x << 5; x >>>= 0;
      return x;
    };
  }

  // An image of `rows` rows of `pixels` 4-byte pixels in the module's
  // memory, with its slider and alpha rows and merge's output. Rows are
  // taken in turn, as a host does: one row over and over lets the plain
  // loop's branches be learned.
  function makeImage(h, pixels, rows) {
    h.reset();
    const n = pixels * rows;
    const image = { pixels, rows, colour: h.alloc(4 * n), slider: h.alloc(n), alpha: h.alloc(n), out: h.alloc(4 * n) };
    const next = random(pixels + 4);
    const colour = h.bytes(image.colour, 4 * n), slider = h.bytes(image.slider, n), alpha = h.bytes(image.alpha, n);
    for (let i = 0; i < n; ++i) {
      const px = colour.subarray(4 * i, 4 * i + 4);
      do {
        const word = next();
        px[0] = word; px[1] = word >>> 8; px[2] = word >>> 16; px[3] = word >>> 24;
      } while (px[0] === px[1] && px[0] === px[2]);
      const word = next();
      slider[i] = word;
      alpha[i] = word >>> 8;
    }
    return image;
  }

  // Nanoseconds a pixel over `passes` rows taken in turn.
  function time(h, image, merge, passes) {
    const { pixels, rows } = image;
    const start = performance.now();
    for (let p = 0; p < passes; ++p) {
      const row = p % rows;
      const colour = image.colour + 4 * pixels * row, slider = image.slider + pixels * row;
      if (merge) {
        h.merge(image.out + 4 * pixels * row, 0, colour, slider, image.alpha + pixels * row, 4, 1, 1, 3, pixels, 0);
      } else {
        h.blend(colour, 0, slider, 4, 1, 3, pixels, 0);
      }
    }
    return (performance.now() - start) * 1e6 / (passes * pixels);
  }

  // modules: [{name, module}] (compiled WebAssembly.Module), the yardstick
  // first. Returns one row a case: its operation, pixels, and each module's
  // best ns a pixel.
  function measure(HuehModule, modules, big = 1 << 20) {
    const instances = modules.map((m) => HuehModule.instantiateSync(m.module));
    const cases = [[false, 4096], [false, big], [true, 4096], [true, big]];
    const results = [];
    for (const [merge, pixels] of cases) {
      const rows = pixels < 65536 ? 8 : 1;
      const images = instances.map((h) => makeImage(h, pixels, rows));
      const passes = Math.max(2, Math.ceil(kTimedPixels / pixels));
      const best = instances.map(() => Infinity);
      // One untimed pass a module first: the engines compile lazily.
      instances.forEach((h, k) => time(h, images[k], merge, rows));
      for (let round = 0; round < kRounds; ++round) {
        instances.forEach((h, k) => { best[k] = Math.min(best[k], time(h, images[k], merge, passes)); });
      }
      results.push({ operation: merge ? 'merge' : 'blend', pixels, ns: best });
    }
    return results;
  }

  // The table, ratios against the first module.
  function format(modules, results, where) {
    const lines = [`${where}: ns a pixel (speed-up over ${modules[0].name})`,
      ['row', 'pixels', ...modules.map((m) => m.name)].map((s, i) => String(s).padStart(i < 2 ? 8 : 22)).join('')];
    for (const r of results) {
      lines.push([r.operation.padStart(8), String(r.pixels).padStart(8),
        ...r.ns.map((ns) => `${ns.toFixed(2)} (${(r.ns[0] / ns).toFixed(2)}x)`.padStart(22))].join(''));
    }
    return lines.join('\n');
  }

  const HuehRowRatio = { measure, format };

  // The page: the two modules as base64, hueh_module.js, this file and a
  // script that runs measure() once loaded and leaves the table in the page
  // and in window.rowRatio (a promise, for run_page.js).
  function writePage(out, files) {
    const fs = require('node:fs');
    const path = require('node:path');
    const script = (file) => fs.readFileSync(file, 'utf8').replace(/<\/script/gi, '<\\/script');
    const modules = files.map((f) => ({ name: path.basename(f), base64: fs.readFileSync(f).toString('base64') }));
    const page = `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>hueh: SIMD128 against the plain loops</title></head>
<body><pre id="result">measuring...</pre>
<script>${script(path.join(__dirname, '..', 'hueh_module.js'))}</script>
<script>${script(__filename)}</script>
<script>
window.rowRatio = new Promise((resolve, reject) => setTimeout(async () => {
  try {
    const modules = [];
    for (const m of ${JSON.stringify(modules)}) {
      modules.push({ name: m.name, module: await WebAssembly.compile(HuehModule.fromBase64(m.base64)) });
    }
    const table = HuehRowRatio.format(modules, HuehRowRatio.measure(HuehModule, modules), navigator.userAgent);
    document.getElementById('result').textContent = table;
    resolve(table);
  } catch (error) {
    document.getElementById('result').textContent = String(error);
    reject(error);
  }
}, 100));
</script></body></html>
`;
    fs.writeFileSync(out, page);
  }

  if (typeof module === 'object' && module.exports) {
    module.exports = HuehRowRatio;
    if (require.main === module) {
      const args = process.argv.slice(2);
      if (args[0] === '--page') {
        writePage(args[1], args.slice(2));
      } else {
        const fs = require('node:fs');
        const path = require('node:path');
        const HuehModule = require('../hueh_module.js');
        const modules = args.map((f) => ({ name: path.basename(f), module: new WebAssembly.Module(fs.readFileSync(f)) }));
        console.log(format(modules, measure(HuehModule, modules), `Node ${process.version}`));
      }
    }
  } else {
    root.HuehRowRatio = HuehRowRatio;
  }
})(typeof globalThis !== 'undefined' ? globalThis : this);
