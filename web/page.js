// The page: inputs, the two pictures, the download and the messages; the
// worker does the turning.
'use strict';
(() => {
  const TEXT = {
    en: {
      'title': 'hueh: the hue-change slider',
      'catalogue': 'Blend mode',
      'intro': 'The plug-in itself, built for WebAssembly, turns the hue of your photo here in the browser, with the same bytes as the Windows plug-in. Nothing is uploaded anywhere: the photo never leaves this page.',
      'photo-legend': 'Photo',
      'photo-note': 'Pick or drop a PNG, JPEG, WebP or any image your browser reads.',
      'slider-legend': 'Slider',
      'kind-value': 'One value',
      'kind-ramp-h': 'Ramp, left 0 to right 255',
      'kind-ramp-v': 'Ramp, top 0 to bottom 255',
      'kind-image': 'Slider image (its blue or grey byte):',
      'inverse-legend': 'Which slider value turns this colour into that one?',
      'inverse-pick': 'Click a pixel of the original, or give it:',
      'inverse-target': 'Target hue',
      'inverse-answer': 'Slider value',
      'inverse-apply': 'Use this value',
      'inverse-grey': 'a grey pixel: no slider value changes it',
      'inverse-reached': (p) => `turns hue ${p.from}° into ${p.to}°`,
      'inverse-nearest': (p) => `turns hue ${p.from}° into ${p.to}°, the nearest to ${p.target}° the plug-in reaches`,
      'download': 'Download the result (PNG)',
      'original': 'Original',
      'result': 'Result',
      'decode-note': 'The page works on the pixels as your browser decodes them, without colour-space conversion where the browser allows. A browser may still change pixels whose alpha is below 255 (it keeps them premultiplied), and turns a JPEG by its orientation tag. The download holds exactly the bytes the plug-in produced.',
      'language': '日本語',
      'working': (p) => `Turning… ${Math.round(p.done * 100)} %`,
      'finished': (p) => `${p.width} × ${p.height} pixels, turned in ${p.ms} ms`,
      'not-image': (p) => `“${p.name}” is not an image this browser can read. Pick a PNG, JPEG or WebP file.`,
      'too-large': (p) => `This image is too large for the page: ${p.width} × ${p.height} pixels. It takes up to 32,767 pixels a side and 268 million pixels in all, as far as the browser's memory goes.`,
      'no-memory': 'The browser ran out of memory for this image. Try a smaller one, or close other tabs.',
      'slider-size': (p) => `The slider image is ${p.width} × ${p.height} pixels; it must be the photo's size, ${p.photoWidth} × ${p.photoHeight}.`,
      'no-wasm': 'This browser does not run WebAssembly (with SIMD), which the page needs to run the plug-in. Open it in a current Chrome, Edge, Firefox or Safari.',
      'no-worker': 'This browser does not run web workers, which the page needs. Open it in a current Chrome, Edge, Firefox or Safari.',
      'failed': (p) => `Something went wrong: ${p.detail}`,
    },
    ja: {
      'title': 'hueh: 色相変更スライダー',
      'catalogue': '描画モード',
      'intro': 'WebAssembly に組み込んだプラグインそのものが、このブラウザの中で写真の色相を変えます。結果は Windows 版プラグインとバイト単位で同じです。写真はどこにもアップロードされず、このページの外に出ることはありません。',
      'photo-legend': '写真',
      'photo-note': 'PNG、JPEG、WebP など、ブラウザで読める画像を選ぶか、ここにドロップしてください。',
      'slider-legend': 'スライダー',
      'kind-value': '一つの値',
      'kind-ramp-h': 'グラデーション（左 0 から右 255）',
      'kind-ramp-v': 'グラデーション（上 0 から下 255）',
      'kind-image': 'スライダー画像（青またはグレーの値）：',
      'inverse-legend': 'この色をあの色にするスライダー値は？',
      'inverse-pick': '元画像の画素をクリックするか、座標を入力：',
      'inverse-target': '目標の色相',
      'inverse-answer': 'スライダー値',
      'inverse-apply': 'この値を使う',
      'inverse-grey': 'グレーの画素です。どのスライダー値でも変わりません',
      'inverse-reached': (p) => `色相 ${p.from}° が ${p.to}° になります`,
      'inverse-nearest': (p) => `色相 ${p.from}° が ${p.to}° になります（プラグインで ${p.target}° に最も近い値）`,
      'download': '結果をダウンロード（PNG）',
      'original': '元画像',
      'result': '結果',
      'decode-note': 'ブラウザがデコードした画素をそのまま使い、可能な限り色空間の変換をしません。ただし、アルファが 255 未満の画素はブラウザが乗算済みで保持するため変わることがあり、JPEG は向きのタグに従って回転されます。ダウンロードには、プラグインが出力したバイトがそのまま入ります。',
      'language': 'English',
      'working': (p) => `処理中… ${Math.round(p.done * 100)} %`,
      'finished': (p) => `${p.width} × ${p.height} 画素、${p.ms} ms で処理`,
      'not-image': (p) => `「${p.name}」はこのブラウザで読める画像ではありません。PNG、JPEG、WebP のファイルを選んでください。`,
      'too-large': (p) => `この画像はこのページには大きすぎます（${p.width} × ${p.height} 画素）。一辺 32,767 画素、全体で 2 億 6,800 万画素まで、ブラウザのメモリが足りる範囲で扱えます。`,
      'no-memory': 'この画像を処理するメモリがブラウザにありません。小さい画像を使うか、ほかのタブを閉じてください。',
      'slider-size': (p) => `スライダー画像は ${p.width} × ${p.height} 画素です。写真と同じ ${p.photoWidth} × ${p.photoHeight} 画素にしてください。`,
      'no-wasm': 'このブラウザは WebAssembly（SIMD 付き）を実行できないため、プラグインを動かせません。最新の Chrome、Edge、Firefox、Safari で開いてください。',
      'no-worker': 'このブラウザは Web Worker を実行できません。最新の Chrome、Edge、Firefox、Safari で開いてください。',
      'failed': (p) => `問題が起きました：${p.detail}`,
    },
  };

  const $ = (id) => document.getElementById(id);
  const ui = {
    photo: $('photo'), sliderFile: $('slider-file'), sliderValue: $('slider-value'), sliderRange: $('slider-range'),
    degrees: $('slider-degrees'), message: $('message'), download: $('download'), progress: $('progress'),
    status: $('status'), original: $('original'), result: $('result'), language: $('language'),
    pickX: $('pick-x'), pickY: $('pick-y'), pickSwatch: $('pick-swatch'), targetHue: $('target-hue'),
    targetRange: $('target-hue-range'), targetColour: $('target-colour'), inverseValue: $('inverse-value'),
    inverseSwatch: $('inverse-swatch'), inverseColour: $('inverse-colour'), inverseApply: $('inverse-apply'),
    pickMark: $('pick-mark'), key: $('catalogue-key'), name: $('catalogue-name'), drop: $('drop'),
  };

  let language = (navigator.languages && navigator.languages[0] || navigator.language || 'en').toLowerCase().startsWith('ja') ? 'ja' : 'en';
  let shownMessage = null;  // [code, params], shown again in the other language
  let shownStatus = null;
  let shownInverse = null;

  const say = (code, params) => {
    const text = TEXT[language][code];
    return typeof text === 'function' ? text(params || {}) : text;
  };

  function showMessage(code, params) {
    shownMessage = code ? [code, params] : null;
    ui.message.hidden = !code;
    ui.message.textContent = code ? say(code, params) : '';
    if (code) ui.message.dataset.code = code;
    else delete ui.message.dataset.code;
  }

  function showStatus(code, params) {
    shownStatus = code ? [code, params] : null;
    ui.status.textContent = code ? say(code, params) : '';
  }

  function applyLanguage() {
    document.documentElement.lang = language;
    for (const element of document.querySelectorAll('[data-text]')) element.textContent = say(element.dataset.text);
    ui.language.textContent = say('language');
    if (shownMessage) showMessage(...shownMessage);
    if (shownStatus) showStatus(...shownStatus);
    if (shownInverse) showInverse(shownInverse);
  }

  ui.language.addEventListener('click', () => {
    language = language === 'ja' ? 'en' : 'ja';
    applyLanguage();
  });
  applyLanguage();

  if (typeof Worker !== 'function') {
    showMessage('no-worker');
    return;
  }
  // The module needs WebAssembly with its SIMD instructions, as every current browser has.
  const moduleBytes = typeof WebAssembly === 'object' && HuehModule.fromBase64($('module').textContent.trim());
  if (!moduleBytes || !WebAssembly.validate(moduleBytes)) {
    showMessage('no-wasm');
    return;
  }

  // A blob worker, so that the page also runs when opened from disk.
  const workerUrl = URL.createObjectURL(new Blob([$('worker-source').textContent], {type: 'text/javascript'}));
  const worker = new Worker(workerUrl);
  worker.postMessage({type: 'start', module: moduleBytes.buffer}, [moduleBytes.buffer]);

  let job = 0;           // the newest request; answers to older ones are dropped
  let photoJob = 0;
  let haveSlider = false;
  let image = null;      // the photo's size
  let downloadUrl = null;
  let progressTimer = 0;
  let started = 0;
  let fileName = 'hueh';

  function sliderKind() {
    return document.querySelector('input[name=slider-kind]:checked').value;
  }

  function showDegrees() {
    const s = Number(ui.sliderValue.value);
    ui.degrees.textContent = `${((s / 255.0) * 359.0).toFixed(1)}°`;
  }

  function clearDownload() {
    ui.download.removeAttribute('data-ready');
    ui.download.removeAttribute('href');
    if (downloadUrl) URL.revokeObjectURL(downloadUrl);
    downloadUrl = null;
  }

  // Asks the worker for the result of the current inputs.
  function turn() {
    clearDownload();
    if (!image) return;
    const kind = sliderKind();
    if (kind === 'image' && !haveSlider) return;
    job++;
    started = performance.now();
    clearTimeout(progressTimer);
    // Progress only when a result takes longer than a moment.
    progressTimer = setTimeout(() => { ui.progress.hidden = false; }, 250);
    worker.postMessage({type: 'turn', job, slider: {kind, value: Number(ui.sliderValue.value)}});
  }

  function setSlider(value) {
    const s = Math.max(0, Math.min(255, Math.trunc(Number(value)) || 0));
    ui.sliderValue.value = String(s);
    ui.sliderRange.value = String(s);
    $('kind-value').checked = true;
    showDegrees();
    turn();
  }

  function drawBitmap(canvas, bitmap) {
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    bitmap.close();
  }

  function askInverse(colour) {
    if (!image) return;
    const x = Math.max(0, Math.min(image.width - 1, Math.trunc(Number(ui.pickX.value)) || 0));
    const y = Math.max(0, Math.min(image.height - 1, Math.trunc(Number(ui.pickY.value)) || 0));
    const hue = ((Math.trunc(Number(ui.targetHue.value)) || 0) % 360 + 360) % 360;
    worker.postMessage({type: 'inverse', x, y, hue, colour});
  }

  const css = (c) => `rgb(${c.r}, ${c.g}, ${c.b})`;

  // The fully saturated colour of a hue, for the colour input beside it.
  function pureHue(hue) {
    const f = (n) => {
      const k = (n + hue / 60) % 6;
      const v = Math.round(255 * (1 - Math.max(0, Math.min(k, 4 - k, 1))));
      return v.toString(16).padStart(2, '0');
    };
    return `#${f(5)}${f(3)}${f(1)}`;
  }

  function showInverse(answer) {
    shownInverse = answer;
    if (answer.byColour) ui.targetHue.value = ui.targetRange.value = String(answer.hue);
    // Which pixel and hue the answer is for, so that a reader can wait for it.
    ui.inverseValue.dataset.for = `${answer.x},${answer.y},${answer.hue}`;
    ui.pickSwatch.style.background = css(answer.from);
    // The mark in hundredths of the picture, so that it follows the picture's size on screen.
    ui.pickMark.hidden = !image;
    if (image) {
      ui.pickMark.style.left = `${((answer.x + 0.5) / image.width) * 100}%`;
      ui.pickMark.style.top = `${((answer.y + 0.5) / image.height) * 100}%`;
    }
    if (answer.grey) {
      ui.inverseValue.textContent = '';
      ui.inverseSwatch.style.background = 'transparent';
      ui.inverseColour.textContent = say('inverse-grey');
      ui.inverseApply.disabled = true;
      delete ui.inverseValue.dataset.value;
      return;
    }
    const best = answer.best;
    ui.inverseValue.textContent = String(best.value);
    ui.inverseValue.dataset.value = String(best.value);
    ui.inverseSwatch.style.background = css(best);
    const params = {from: answer.from.hue, to: best.hue, target: answer.hue};
    ui.inverseColour.textContent = `(${best.r}, ${best.g}, ${best.b}) ` + say(best.distance ? 'inverse-nearest' : 'inverse-reached', params);
    ui.inverseApply.disabled = false;
  }

  worker.onmessage = (event) => {
    const m = event.data;
    if (m.type === 'started') {
      // The first entry, its name decoded from code page 932.
      const entry = m.catalogue[0] || {key: '', name: ''};
      ui.key.textContent = entry.key || '';
      ui.name.textContent = entry.name;
    } else if (m.type === 'photo') {
      if (m.job !== photoJob) return;
      image = {width: m.width, height: m.height};
      drawBitmap(ui.original, m.bitmap);
      ui.result.width = m.width;
      ui.result.height = m.height;
      showMessage(null);
      turn();
      askInverse();
    } else if (m.type === 'slider-file') {
      haveSlider = true;
      $('kind-image').checked = true;
      showMessage(null);
      turn();
    } else if (m.type === 'band') {
      if (m.job !== job) return;
      const pixels = new ImageData(new Uint8ClampedArray(m.pixels), m.width, m.rows);
      ui.result.getContext('2d').putImageData(pixels, 0, m.y);
      ui.progress.value = m.done;
      if (!ui.progress.hidden) showStatus('working', {done: m.done});
    } else if (m.type === 'done') {
      if (m.job !== job) return;
      clearTimeout(progressTimer);
      ui.progress.hidden = true;
      downloadUrl = URL.createObjectURL(m.png);
      ui.download.href = downloadUrl;
      ui.download.download = `${fileName}-hueh.png`;
      ui.download.setAttribute('data-ready', '');
      showMessage(null);
      showStatus('finished', {width: image.width, height: image.height, ms: Math.round(performance.now() - started)});
    } else if (m.type === 'inverse') {
      showInverse(m);
    } else if (m.type === 'refused') {
      if (m.what === 'photo') {
        if (m.job !== photoJob) return;
        image = null;
        for (const canvas of [ui.original, ui.result]) canvas.width = canvas.height = 0;
        ui.pickMark.hidden = true;
      }
      if (m.what === 'slider-file') haveSlider = false;
      clearTimeout(progressTimer);
      ui.progress.hidden = true;
      showStatus(null);
      clearDownload();
      showMessage(m.code, m.params);
    }
  };

  worker.onerror = (event) => showMessage('failed', {detail: event.message});

  function openPhoto(file) {
    if (!file) return;
    fileName = file.name.replace(/\.[^.]*$/, '') || 'hueh';
    photoJob = ++job;
    clearDownload();
    showStatus(null);
    worker.postMessage({type: 'photo', job: photoJob, file});
  }

  ui.photo.addEventListener('change', () => openPhoto(ui.photo.files[0]));
  ui.sliderFile.addEventListener('change', () => {
    const file = ui.sliderFile.files[0];
    if (file) worker.postMessage({type: 'slider-file', job: ++job, file});
  });
  ui.sliderRange.addEventListener('input', () => setSlider(ui.sliderRange.value));
  ui.sliderValue.addEventListener('input', () => {
    if (ui.sliderValue.value !== '') setSlider(ui.sliderValue.value);
  });
  for (const radio of document.querySelectorAll('input[name=slider-kind]')) radio.addEventListener('change', turn);

  ui.original.addEventListener('click', (event) => {
    const box = ui.original.getBoundingClientRect();
    ui.pickX.value = String(Math.floor(((event.clientX - box.left) / box.width) * ui.original.width));
    ui.pickY.value = String(Math.floor(((event.clientY - box.top) / box.height) * ui.original.height));
    askInverse();
  });
  for (const input of [ui.pickX, ui.pickY]) input.addEventListener('input', () => askInverse());
  ui.targetHue.addEventListener('input', () => {
    ui.targetRange.value = ui.targetHue.value;
    askInverse();
  });
  ui.targetRange.addEventListener('input', () => {
    ui.targetHue.value = ui.targetRange.value;
    askInverse();
  });
  for (const input of [ui.targetHue, ui.targetRange]) {
    input.addEventListener('input', () => { ui.targetColour.value = pureHue(Number(input.value)); });
  }
  // A colour for the target: the worker takes its hue as the plug-in does.
  ui.targetColour.addEventListener('input', () => {
    const c = ui.targetColour.value;
    askInverse([1, 3, 5].map((i) => parseInt(c.substr(i, 2), 16)));
  });
  ui.inverseApply.addEventListener('click', () => {
    if (ui.inverseValue.dataset.value !== undefined) setSlider(ui.inverseValue.dataset.value);
  });

  // Drop a photo anywhere on the page.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    ui.drop.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => ui.drop.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    ui.drop.classList.remove('dragging');
    openPhoto(event.dataTransfer.files[0]);
  });

  showDegrees();
})();
