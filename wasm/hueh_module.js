// The hueh WebAssembly module as a script uses it: instantiate it, lay rows
// out in its memory, call its five exports. One file for the page, its
// workers, Node's tests and benchmarks: a plain script that defines
// HuehModule, or module.exports under Node.
//
// The module imports nothing and exports get_blend_func_count,
// get_blend_func_key, get_blend_func_name, blend, merge and its memory.
// Pointers are byte offsets into that memory. The library allocates
// nothing; rows go in pages this script grows the memory by, past the pages
// the module itself came with (its data and stack), so no row can overlap
// them.
(function (root) {
  'use strict';

  const kPage = 65536;
  const kExports = ['get_blend_func_count', 'get_blend_func_key', 'get_blend_func_name', 'blend', 'merge'];

  class Hueh {
    constructor(instance) {
      const e = instance.exports;
      for (const name of kExports) {
        if (typeof e[name] !== 'function') throw new Error(`the module exports no ${name}`);
      }
      if (!(e.memory instanceof WebAssembly.Memory)) throw new Error('the module exports no memory');
      this.exports = e;
      this.memory = e.memory;
      this.blend = e.blend;
      this.merge = e.merge;
      // Rows start on the first page the module did not come with.
      this.base = this.memory.buffer.byteLength;
      this.top = this.base;
    }

    // `size` bytes for rows, at an offset aligned to `align`; the memory
    // grows as needed. Throws a RangeError when it cannot grow that far.
    alloc(size, align = 16) {
      const at = Math.ceil(this.top / align) * align;
      const end = at + size;
      if (end > 2 ** 32) throw new RangeError(`${size} bytes do not fit in a 32-bit memory`);
      const have = this.memory.buffer.byteLength;
      if (end > have) this.memory.grow(Math.ceil((end - have) / kPage));
      this.top = end;
      return at;
    }

    // Gives back every allocation at once (the memory keeps its size).
    reset() {
      this.top = this.base;
    }

    // A view of `length` bytes at `offset`; made anew after any allocation,
    // since growing the memory detaches earlier views.
    bytes(offset, length) {
      return new Uint8Array(this.memory.buffer, offset, length);
    }

    // The NUL-terminated bytes at `offset` (without the NUL).
    cString(offset) {
      const all = new Uint8Array(this.memory.buffer);
      let end = offset;
      while (all[end] !== 0) ++end;
      return all.slice(offset, end);
    }

    // The catalogue as the module reports it: each entry's key (ASCII) and
    // display name, decoded from code page 932.
    catalogue() {
      const e = this.exports;
      const decoder = new TextDecoder('shift_jis');
      const entries = [];
      for (let i = 0; i < e.get_blend_func_count(); ++i) {
        const key = e.get_blend_func_key(i);
        entries.push({
          index: i,
          key: key === 0 ? null : new TextDecoder('ascii').decode(this.cString(key)),
          name: decoder.decode(this.cString(e.get_blend_func_name(i))),
        });
      }
      return entries;
    }
  }

  function compiled(bytes) {
    return bytes instanceof WebAssembly.Module ? bytes : new WebAssembly.Module(bytes);
  }

  const HuehModule = {
    Hueh,
    // Index and modes of blend and merge, as the library numbers them.
    kHueSlider: 0,
    kModeGrey: 1,
    kModeColour: 3,
    // From the module's bytes (or a compiled WebAssembly.Module), at once:
    // workers and Node. Browsers refuse to compile large modules this way
    // on their main thread.
    instantiateSync(bytes) {
      return new Hueh(new WebAssembly.Instance(compiled(bytes), {}));
    },
    // The same without blocking.
    async instantiate(bytes) {
      const module = bytes instanceof WebAssembly.Module ? bytes : await WebAssembly.compile(bytes);
      return new Hueh(await WebAssembly.instantiate(module, {}));
    },
    // The module's bytes from base64 text, as a page that inlines it holds them.
    fromBase64(text) {
      const raw = atob(text);
      const bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
      return bytes;
    },
  };

  if (typeof module === 'object' && module.exports) {
    module.exports = HuehModule;
  } else {
    root.HuehModule = HuehModule;
  }
})(typeof globalThis !== 'undefined' ? globalThis : this);
