// The page's worker: holds the photo's bytes and the slider image, turns
// them through the plug-in module row by row, and writes the result PNG.
'use strict';

let plugin = null;  // the module (HuehModule, inlined before this script), once started
let rowsAt = 0;     // the picker's scratch, then a colour row and a slider row for the photo's width
let photo = null;   // {width, height, pixels: RGBA bytes as the browser decoded them}
let sliderImage = null;
let result = null;  // RGBA, the photo turned by the last complete job
let latestJob = 0;  // a newer request stops the job under way

// The largest image a canvas holds in Chromium.
const MAX_SIDE = 32767;
const MAX_PIXELS = 268435456;

// The picker's 256 pixels and their slider row, ahead of the rows.
const SCRATCH = 256 * 4;

// Rows turned between two looks at the message queue.
const BAND_PIXELS = 1 << 18;

const post = (message, transfer) => self.postMessage(message, transfer || []);

// Width and height from a file's first bytes, for the formats whose header
// says them, so that a huge image is refused before it is decoded.
function headerSize(b) {
  const u32be = (i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
  const u16le = (i) => b[i] | (b[i + 1] << 8);
  const ascii = (i, n) => String.fromCharCode(...b.subarray(i, i + n));
  if (b.length >= 24 && b[0] === 0x89 && ascii(1, 3) === 'PNG' && ascii(12, 4) === 'IHDR') {
    return [u32be(16), u32be(20)];
  }
  if (b.length >= 10 && ascii(0, 3) === 'GIF') return [u16le(6), u16le(8)];
  if (b.length >= 30 && ascii(0, 4) === 'RIFF' && ascii(8, 4) === 'WEBP') {
    const kind = ascii(12, 4);
    if (kind === 'VP8X') return [1 + (b[24] | (b[25] << 8) | (b[26] << 16)), 1 + (b[27] | (b[28] << 8) | (b[29] << 16))];
    if (kind === 'VP8L') {
      const bits = (b[21] | (b[22] << 8) | (b[23] << 16) | (b[24] << 24)) >>> 0;
      return [1 + (bits & 0x3fff), 1 + ((bits >>> 14) & 0x3fff)];
    }
    if (kind === 'VP8 ') return [u16le(26) & 0x3fff, u16le(28) & 0x3fff];
  }
  if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8) {
    // JPEG: the first start-of-frame marker.
    let i = 2;
    while (i + 9 <= b.length && b[i] === 0xff) {
      const marker = b[i + 1];
      if (marker === 0xff) { i++; continue; }
      const length = (b[i + 2] << 8) | b[i + 3];
      if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
        return [(b[i + 7] << 8) | b[i + 8], (b[i + 5] << 8) | b[i + 6]];
      }
      i += 2 + length;
    }
  }
  return null;
}

const tooLarge = (w, h) => w > MAX_SIDE || h > MAX_SIDE || w * h > MAX_PIXELS;

class Refusal extends Error {
  constructor(code, params) {
    super(code);
    this.code = code;
    this.params = params || {};
  }
}

// A file's pixels as the browser decodes them: no colour-space conversion,
// no premultiplication where the browser lets a canvas keep that.
async function decode(file) {
  const head = new Uint8Array(await file.slice(0, 1 << 16).arrayBuffer());
  const size = headerSize(head);
  if (size && tooLarge(size[0], size[1])) throw new Refusal('too-large', {width: size[0], height: size[1]});
  let bitmap;
  try {
    bitmap = await createImageBitmap(file, {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
  } catch (e) {
    if (size && e && e.name === 'RangeError') throw new Refusal('too-large', {width: size[0], height: size[1]});
    throw new Refusal('not-image', {name: file.name});
  }
  const width = bitmap.width;
  const height = bitmap.height;
  if (tooLarge(width, height)) {
    bitmap.close();
    throw new Refusal('too-large', {width, height});
  }
  try {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d', {colorSpace: 'srgb', willReadFrequently: true});
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, width, height, {colorSpace: 'srgb'}).data;
    return {width, height, pixels: new Uint8Array(data.buffer, data.byteOffset, data.length)};
  } catch (e) {
    throw new Refusal('too-large', {width, height});
  } finally {
    bitmap.close();
  }
}

// Lets the worker read its messages, so that a newer job can stop this one.
const yieldToMessages = () => new Promise((resolve) => {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => resolve();
  channel.port2.postMessage(null);
});

// Browser pixels are red, green, blue, alpha; the plug-in's are blue,
// green, red with the fourth byte left alone: swap red and blue, a pixel a
// 32-bit word (little-endian, as in every browser and in the module's memory).
function copySwapped(from, fromIndex, to, toIndex, count) {
  for (let i = 0; i < count; i++) {
    const p = from[fromIndex + i];
    to[toIndex + i] = (p & 0xff00ff00) | ((p >>> 16) & 0xff) | ((p & 0xff) << 16);
  }
}

function rampValue(i, n) {
  return n > 1 ? Math.floor((i * 255) / (n - 1)) : 0;
}

// Turns the photo by the slider, one blend call a row, sending each band to
// the page as it is done. Returns false when a newer job took over.
async function turn(job, slider) {
  const {width, height} = photo;
  const rowBytes = width * 4;
  // The slider row is a single byte, a ramp row or a slider image row.
  const rowAt = rowsAt + SCRATCH;
  const sliderAt = rowAt + rowBytes;
  const {blend} = plugin;
  const source = new Uint32Array(photo.pixels.buffer, photo.pixels.byteOffset, width * height);
  if (!result || result.length !== photo.pixels.length) result = new Uint8Array(photo.pixels.length);
  const target = new Uint32Array(result.buffer, 0, width * height);
  const heapBytes = new Uint8Array(plugin.memory.buffer);
  const heap32 = new Uint32Array(plugin.memory.buffer);
  let sliderPointer = sliderAt;
  let sliderStride = 0;
  if (slider.kind === 'value') {
    heapBytes[sliderAt] = slider.value;
  } else if (slider.kind === 'ramp-h') {
    for (let x = 0; x < width; x++) heapBytes[sliderAt + x] = rampValue(x, width);
    sliderStride = 1;
  } else if (slider.kind === 'image') {
    // The first byte of a slider pixel is its blue one, the browser's third.
    sliderPointer = sliderAt + 2;
    sliderStride = 4;
  }
  const bandRows = Math.max(1, Math.floor(BAND_PIXELS / width));
  for (let y0 = 0; y0 < height; y0 += bandRows) {
    const y1 = Math.min(height, y0 + bandRows);
    for (let y = y0; y < y1; y++) {
      if (slider.kind === 'ramp-v') heapBytes[sliderAt] = rampValue(y, height);
      if (slider.kind === 'image') heapBytes.set(sliderImage.pixels.subarray(y * rowBytes, (y + 1) * rowBytes), sliderAt);
      copySwapped(source, y * width, heap32, rowAt >>> 2, width);
      blend(rowAt, 0, sliderPointer, 4, sliderStride, HuehModule.kModeColour, width, HuehModule.kHueSlider);
      copySwapped(heap32, rowAt >>> 2, target, y * width, width);
    }
    const band = result.slice(y0 * rowBytes, y1 * rowBytes);
    post({type: 'band', job, y: y0, rows: y1 - y0, width, pixels: band.buffer, done: y1 / height}, [band.buffer]);
    await yieldToMessages();
    if (job !== latestJob) return false;
  }
  return true;
}

// PNG: colour type 2 when every pixel is opaque, else 6, 8 bits a sample,
// rows unfiltered; zlib from the browser's compressor, else stored blocks.
const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(crc, bytes) {
  let c = ~crc;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

function be32(value) {
  return new Uint8Array([value >>> 24, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff]);
}

function pngChunk(type, data) {
  const typeBytes = new TextEncoder().encode(type);
  return [be32(data.length), typeBytes, data, be32(crc32(crc32(0, typeBytes), data))];
}

// Stored deflate blocks in a zlib stream, for a browser without a compressor.
function storedZlib(parts) {
  const out = [new Uint8Array([0x78, 0x01])];
  let a = 1;
  let b = 0;
  const total = parts.reduce((n, p) => n + p.length, 0);
  let written = 0;
  for (const part of parts) {
    for (let i = 0; i < part.length; i += 65535) {
      const block = part.subarray(i, Math.min(part.length, i + 65535));
      written += block.length;
      const last = written === total ? 1 : 0;
      out.push(new Uint8Array([last, block.length & 0xff, block.length >>> 8,
        ~block.length & 0xff, (~block.length >>> 8) & 0xff]), block);
      for (let j = 0; j < block.length; j++) {
        a = (a + block[j]) % 65521;
        b = (b + a) % 65521;
      }
    }
  }
  if (total === 0) out.push(new Uint8Array([1, 0, 0, 0xff, 0xff]));
  out.push(be32(((b << 16) | a) >>> 0));
  return out;
}

async function collect(stream) {
  const reader = stream.getReader();
  const chunks = [];
  for (;;) {
    const {done, value} = await reader.read();
    if (done) return chunks;
    chunks.push(value);
  }
}

async function encodePng(job) {
  const {width, height} = photo;
  let opaque = true;
  for (let i = 3; i < result.length; i += 4) {
    if (result[i] !== 255) { opaque = false; break; }
  }
  const channels = opaque ? 3 : 4;
  const rowLength = 1 + width * channels;
  const bandRows = Math.max(1, Math.floor(BAND_PIXELS / width));
  const raw = [];
  for (let y0 = 0; y0 < height; y0 += bandRows) {
    const y1 = Math.min(height, y0 + bandRows);
    const rows = new Uint8Array((y1 - y0) * rowLength);
    let o = 0;
    for (let y = y0; y < y1; y++) {
      rows[o++] = 0;
      if (opaque) {
        let i = y * width * 4;
        for (let x = 0; x < width; x++, i += 4) {
          rows[o++] = result[i];
          rows[o++] = result[i + 1];
          rows[o++] = result[i + 2];
        }
      } else {
        rows.set(result.subarray(y * width * 4, (y + 1) * width * 4), o);
        o += width * 4;
      }
    }
    raw.push(rows);
  }
  let compressed;
  if (typeof CompressionStream === 'function') {
    const stream = new CompressionStream('deflate');
    const output = collect(stream.readable);
    const writer = stream.writable.getWriter();
    for (const rows of raw) {
      await writer.write(rows);
      if (job !== latestJob) {
        writer.abort().catch(() => {});
        output.catch(() => {});
        return null;
      }
    }
    await writer.close();
    compressed = await output;
  } else {
    compressed = storedZlib(raw);
  }
  const header = new Uint8Array(13);
  header.set(be32(width), 0);
  header.set(be32(height), 4);
  header.set([8, opaque ? 2 : 6, 0, 0, 0], 8);
  const idatType = new TextEncoder().encode('IDAT');
  let crc = crc32(0, idatType);
  let length = 0;
  for (const part of compressed) {
    crc = crc32(crc, part);
    length += part.length;
  }
  return new Blob([
    new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    ...pngChunk('IHDR', header),
    be32(length), idatType, ...compressed, be32(crc),
    ...pngChunk('IEND', new Uint8Array(0)),
  ], {type: 'image/png'});
}

// The hue of a colour in whole degrees, as the plug-in takes it before it
// adds the slider's turn (a turn of 0).
function hueOf(b, g, r) {
  if (b === g && b === r) return null;
  const max = Math.max(b, g, r);
  const delta = max - Math.min(b, g, r);
  let h0;
  if (r === max) h0 = Math.trunc(((g - b) * 60) / delta + 360.0) % 360;
  else if (g === max) h0 = ((b - r) * 60) / delta + 120.0;
  else h0 = ((r - g) * 60) / delta + 240.0;
  return Math.trunc(h0 + 360.0) % 360;
}

// Every slider value applied to one pixel by the module: 256 copies of the
// pixel and a slider row 0 to 255, one blend call.
function inverse(x, y, hue) {
  const i = (y * photo.width + x) * 4;
  const [r, g, b] = photo.pixels.subarray(i, i + 3);
  const from = {r, g, b, hue: hueOf(b, g, r)};
  if (from.hue === null) return {from, grey: true};
  const at = rowsAt;
  const heap = new Uint8Array(plugin.memory.buffer);
  for (let s = 0; s < 256; s++) {
    heap.set([b, g, r], at + s * 3);
    heap[at + 768 + s] = s;
  }
  plugin.blend(at, 0, at + 768, 3, 1, HuehModule.kModeColour, 256, HuehModule.kHueSlider);
  let best = null;
  for (let s = 0; s < 256; s++) {
    const [ob, og, or] = heap.subarray(at + s * 3, at + s * 3 + 3);
    const h = hueOf(ob, og, or);
    if (h === null) continue;
    const d = Math.abs(h - hue);
    const distance = Math.min(d, 360 - d);
    if (!best || distance < best.distance) best = {value: s, r: or, g: og, b: ob, hue: h, distance};
  }
  return {from, best};
}

async function run(message) {
  const job = message.job;
  latestJob = job;
  if (!photo) return;
  if (message.slider.kind === 'image') {
    if (!sliderImage) return;
    if (sliderImage.width !== photo.width || sliderImage.height !== photo.height) {
      post({type: 'refused', job, code: 'slider-size', params: {
        width: sliderImage.width, height: sliderImage.height, photoWidth: photo.width, photoHeight: photo.height}});
      return;
    }
  }
  if (!(await turn(job, message.slider))) return;
  const png = await encodePng(job);
  if (png && job === latestJob) post({type: 'done', job, png});
}

self.onmessage = async (event) => {
  const message = event.data;
  try {
    if (message.type === 'start') {
      plugin = HuehModule.instantiateSync(message.module);
      post({type: 'started', catalogue: plugin.catalogue()});
    } else if (message.type === 'photo' || message.type === 'slider-file') {
      latestJob = message.job;
      const image = await decode(message.file);
      if (message.type === 'photo') {
        photo = image;
        result = null;
        plugin.reset();
        rowsAt = plugin.alloc(SCRATCH + image.width * 8);
      } else {
        sliderImage = image;
      }
      // The page shows the photo as the worker has it.
      const shown = message.type === 'photo'
        ? await createImageBitmap(new ImageData(new Uint8ClampedArray(image.pixels), image.width, image.height)) : null;
      post({type: message.type, job: message.job, width: image.width, height: image.height, bitmap: shown},
        shown ? [shown] : []);
    } else if (message.type === 'turn') {
      await run(message);
    } else if (message.type === 'inverse') {
      const c = message.colour;
      const byColour = Boolean(c) && hueOf(c[2], c[1], c[0]) !== null;
      const hue = byColour ? hueOf(c[2], c[1], c[0]) : message.hue;
      if (photo) post({type: 'inverse', ...inverse(message.x, message.y, hue), x: message.x, y: message.y, hue, byColour});
    }
  } catch (e) {
    if (e instanceof Refusal) {
      post({type: 'refused', job: message.job, what: message.type, code: e.code, params: e.params});
    } else if (e && e.name === 'RangeError') {
      post({type: 'refused', job: message.job, what: message.type, code: 'no-memory', params: {}});
    } else {
      post({type: 'refused', job: message.job, what: message.type, code: 'failed', params: {detail: String(e && e.message || e)}});
    }
  }
};
