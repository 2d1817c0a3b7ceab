// Opens a page in headless Chromium (Debian's, or $CHROMIUM) and prints what
// its window.rowRatio promise resolves to, through the DevTools protocol on
// a pipe: no package beyond Node's own.
//
//   node run_page.js PAGE.html
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

async function main() {
  const page = process.argv[2];
  if (!page) throw new Error('usage: node run_page.js PAGE.html');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'hueh-chromium-'));
  const flags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-extensions', `--user-data-dir=${profile}`,
    '--remote-debugging-pipe'];
  // Chromium will not start as root with its sandbox.
  if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
  const browser = spawn(findChromium(), [...flags, pathToFileURL(path.resolve(page)).href],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let stderr = '';
  browser.stderr.on('data', (d) => { stderr += d; });
  const [toBrowser, fromBrowser] = [browser.stdio[3], browser.stdio[4]];

  // Messages are JSON, each ended by a NUL.
  let nextId = 1, pending = new Map(), buffered = '';
  fromBrowser.on('data', (chunk) => {
    buffered += chunk;
    for (let end; (end = buffered.indexOf('\0')) >= 0;) {
      const message = JSON.parse(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
      const waiting = pending.get(message.id);
      if (!waiting) continue;
      pending.delete(message.id);
      if (message.error) waiting.reject(new Error(JSON.stringify(message.error)));
      else waiting.resolve(message.result);
    }
  });
  const send = (method, params = {}, sessionId = undefined) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    toBrowser.write(JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) }) + '\0');
  });
  const exited = new Promise((resolve) => browser.once('exit', resolve));
  // A page that never answers ends the run after ten minutes.
  const timer = setTimeout(() => browser.kill(), 600000);

  try {
    let target;
    for (let tries = 0; !target && tries < 100; ++tries) {
      const { targetInfos } = await send('Target.getTargets');
      target = targetInfos.find((t) => t.type === 'page' && t.url.startsWith('file:'));
      if (!target) await new Promise((r) => setTimeout(r, 100));
    }
    if (!target) throw new Error('the page did not open');
    const { sessionId } = await send('Target.attachToTarget', { targetId: target.targetId, flatten: true }, undefined);
    // The page may still be replacing the blank one it opened with: the
    // question is asked again of the page that follows.
    const ask = () => send('Runtime.evaluate', {
      expression: `new Promise((resolve) => { const wait = () => window.rowRatio ? resolve(window.rowRatio)
        : setTimeout(wait, 50); wait(); })`,
      awaitPromise: true,
      returnByValue: true,
    }, sessionId);
    let answer;
    for (let tries = 0; !answer; ++tries) {
      try {
        answer = await ask();
      } catch (error) {
        if (tries === 50 || !/context was destroyed/.test(error.message)) throw error;
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    const { result, exceptionDetails } = answer;
    if (exceptionDetails) throw new Error(JSON.stringify(exceptionDetails));
    console.log(result.value);
    await send('Browser.close');
  } catch (error) {
    browser.kill();
    throw new Error(`${error.message}\n${stderr}`);
  } finally {
    await exited;
    clearTimeout(timer);
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((error) => { console.error(error.message); process.exitCode = 1; });
