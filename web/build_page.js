// Writes the page as one file, so that it runs from disk as from a server:
// page.html with the module (base64), the module's script, the worker's
// script and the page's script in place of their markers.
// node build_page.js OUT.html hueh.wasm hueh_module.js
'use strict';
const fs = require('fs');
const path = require('path');

const [out, modulePath, loaderPath] = process.argv.slice(2);
if (!loaderPath) {
  console.error('usage: node build_page.js OUT.html hueh.wasm hueh_module.js');
  process.exit(2);
}
const here = (name) => fs.readFileSync(path.join(__dirname, name), 'utf8');
const loader = fs.readFileSync(loaderPath, 'utf8');
const parts = {
  '@MODULE@': fs.readFileSync(modulePath).toString('base64'),
  '@LOADER@': loader,
  // The worker starts from a blob of its own text: the module's script, then its own.
  '@WORKER@': `${loader}\n${here('worker.js')}`,
  '@PAGE@': here('page.js'),
};
let page = here('page.html');
for (const [marker, text] of Object.entries(parts)) {
  // Inside a script element the text runs to the first "</script".
  if (/<\/script/i.test(text)) throw new Error(`the text for ${marker} holds "</script"`);
  if (!page.includes(marker)) throw new Error(`page.html has no ${marker}`);
  page = page.split(marker).join(text);
}
fs.mkdirSync(path.dirname(out), {recursive: true});
fs.writeFileSync(out, page);
