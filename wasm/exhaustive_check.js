// Sweeps a library module's exports, `blend` and `merge`, over all 2^32
// combinations of B, G, R and S against HueRotatePixel, in the shapes of
// tools/exhaustive_sweep.h (built as exhaustive_check.wasm), on all the
// cores this process may use: a worker thread a core, each with its own
// instance of the library module and of the sweep over that instance's
// memory, taking jobs from one shared counter.
//
// The library module must carry the kernel named (BlendRow_ and MergeRow_
// with its name, in its name section), or the check fails: the module has
// no other choice to steer. Prints the mismatches, the time each check took
// and the total, as tools/exhaustive_check does; exits 1 on any mismatch.
//
//   node exhaustive_check.js SWEEP_BASE LIBRARY.wasm SWEEP.wasm KERNEL [JOBS]
//
// SWEEP_BASE: where the sweep module's own data begin (its --global-base),
// which the library module's own pages must end before. JOBS: only so many
// of the 65,536 jobs (one (R, G) each), spread evenly, for a quick look.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const HuehModule = require('./hueh_module.js');

const kReported = 10;  // mismatches printed per check
const kPage = 65536;

function runWorker() {
  const { base, library, sweep: sweepModule, counter, reported, jobs } = workerData;
  const hueh = HuehModule.instantiateSync(library);
  const memory = hueh.memory;
  if (memory.buffer.byteLength > base) {
    throw new Error(`the library module's ${memory.buffer.byteLength} bytes reach past ${base}`);
  }
  // Room for the sweep's data and stack; its job it grows the memory for.
  memory.grow((base + 16 * kPage - memory.buffer.byteLength) / kPage);
  let names = null;
  const sweep = new WebAssembly.Instance(sweepModule, {
    env: { memory },
    hueh: { blend: hueh.exports.blend, merge: hueh.exports.merge },
    sweep: {
      mismatch(check, b, g, r, s, got, want, width) {
        if (Atomics.add(reported, check, 1) >= kReported) return;
        const bytes = (at) => [...new Uint8Array(memory.buffer, at, width)].join(' ');
        console.log(`MISMATCH ${workerData.kernel} ${names[check]}: B ${b} G ${g} R ${r} S ${s} gives ${bytes(got)}, ` +
          `want ${bytes(want)}`);
      },
    },
  }).exports;
  const checks = sweep.sweep_checks();
  names = Array.from({ length: checks }, (_, c) => new TextDecoder().decode(hueh.cString(sweep.sweep_check_name(c))));
  const mismatches = new Array(checks).fill(0), ms = new Array(checks).fill(0);
  let fillMs = 0;
  const all = sweep.sweep_jobs(), taken = Math.min(jobs, all);
  for (let i; (i = Atomics.add(counter, 0, 1)) < taken;) {
    const start = performance.now();
    if (!sweep.sweep_fill(Math.floor(i * all / taken))) throw new Error('the memory cannot grow by a job');
    fillMs += performance.now() - start;
    for (let c = 0; c < checks; ++c) {
      const t = performance.now();
      mismatches[c] += sweep.sweep_run(c);
      ms[c] += performance.now() - t;
    }
  }
  const takesAll = Array.from({ length: checks }, (_, c) => sweep.sweep_check_takes_all(c) !== 0);
  parentPort.postMessage({ names, takesAll, mismatches, ms, fillMs });
}

// The names a module's name section gives its functions.
function functionNames(module) {
  const sections = WebAssembly.Module.customSections(module, 'name');
  return sections.length ? Buffer.from(sections[0]).toString('latin1') : '';
}

async function main() {
  const [baseText, libraryFile, sweepFile, kernel, jobsText] = process.argv.slice(2);
  const jobs = jobsText === undefined ? 65536 : Number(jobsText);
  if (!kernel) {
    console.log('usage: node exhaustive_check.js SWEEP_BASE LIBRARY.wasm SWEEP.wasm KERNEL [JOBS]');
    return 2;
  }
  const library = new WebAssembly.Module(fs.readFileSync(libraryFile));
  const names = functionNames(library);
  for (const fn of [`BlendRow_${kernel}`, `MergeRow_${kernel}`]) {
    if (!names.includes(fn)) {
      console.log(`${kernel} cannot be checked: ${libraryFile} has no ${fn}`);
      return 1;
    }
  }
  const sweep = new WebAssembly.Module(fs.readFileSync(sweepFile));
  const threads = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
  const counter = new Int32Array(new SharedArrayBuffer(4));
  const reported = new Int32Array(new SharedArrayBuffer(4 * 64));
  const start = performance.now();
  const cpuStart = process.cpuUsage();
  const results = await Promise.all(Array.from({ length: threads }, () => new Promise((resolve, reject) => {
    const worker = new Worker(__filename, {
      workerData: { base: Number(baseText), library, sweep, counter, reported, kernel, jobs },
    });
    worker.once('message', resolve);
    worker.once('error', reject);
  })));
  const seconds = (performance.now() - start) / 1000;
  const cpu = process.cpuUsage(cpuStart);
  const processor = (cpu.user + cpu.system) / 1e6;

  // Each check's share of the processor time, from its share of the time
  // the threads were busy.
  const first = results[0];
  let busy = 0;
  for (const r of results) busy += r.fillMs + r.ms.reduce((a, b) => a + b, 0);
  const share = busy > 0 ? processor / busy : 0;
  let total = 0;
  for (let c = 0; c < first.names.length; ++c) {
    const m = results.reduce((sum, r) => sum + r.mismatches[c], 0);
    const ms = results.reduce((sum, r) => sum + r.ms[c], 0);
    total += m;
    console.log(`${kernel} ${first.names[c].padEnd(42)} ${(first.takesAll[c] ? 'every input' : 'an eighth').padEnd(16)} ` +
      `${m} mismatches (${(ms * share).toFixed(1)} s)`);
  }
  const fillMs = results.reduce((sum, r) => sum + r.fillMs, 0);
  console.log(`HueRotatePixel on every input: ${(fillMs * share).toFixed(1)} s`);
  console.log(`checked ${jobs * 65536} combinations of B, G, R, S in ${seconds.toFixed(1)} s on ${threads} threads, ` +
    `${processor.toFixed(1)} s of processor time (the times above are shares of it)`);
  return total === 0 ? 0 : 1;
}

if (isMainThread) {
  main().then((code) => { process.exitCode = code; }, (error) => { console.error(error); process.exitCode = 1; });
} else {
  runWorker();
}
