// Runs a game package in the page: index.html?package=URL (a zip; demo.pkg by default).
//
// The game runs on the browser's frame clock and draws into a canvas that fills the
// window; mouse and touch are its pointer; sound goes through Web Audio once the
// player has touched the page; the data folder lives in IndexedDB.
//
// Test mode (&test=NAME, for scripts/web-test): a virtual clock of &dt= seconds
// (1/60) steps &frames= frames on a screen of &size=WxH, the frames listed in
// &capture= go back as PNG (and those in &snapshot= as the canvas shows them), &click=F:X,Y presses at screen pixel (X, Y) from the top
// left on frame F and releases on F+1 (through synthetic pointer events on the
// canvas), &profile=1 reports the CPU time by system, &audio=1 plays the sound through
// Web Audio and reports how much went there, &ads=, &odds= and &bundleKey= set the ads
// stand-in's behaviour, the odds server and the key cached bundles are verified with, and the log, the data folder's files at
// the start and the timings go back too, each POSTed to /report/NAME/.
'use strict';

(function () {
  const params = new URLSearchParams(location.search);
  const packageUrl = params.get('package') || 'demo.pkg';
  const testName = params.get('test');
  const testing = testName !== null;
  const canvas = document.getElementById('canvas');
  const status = document.getElementById('status');
  const logLines = [];
  let module = null;
  let api = null;
  let running = false;  // the runtime is up and has the package open

  function show(text) {
    status.textContent = text;
    status.style.display = text ? 'block' : 'none';
  }

  function report(name, body, type) {
    return fetch('/report/' + encodeURIComponent(testName) + '/' + name, {
      method: 'POST', headers: { 'Content-Type': type || 'text/plain' }, body: body,
    });
  }

  function fail(message) {
    show(message);
    console.error(message);
    if (testing) report('failed', message);
  }

  function drainLog() {
    const text = api.takeLog();
    if (!text) return;
    for (const line of text.split('\n')) {
      if (!line) continue;
      const level = line[0], body = line.slice(1);
      logLines.push(line);
      if (level === 'E') console.error(body);
      else if (level === 'W') console.warn(body);
      else console.log(body);
    }
  }

  // IndexedDB behind /data: read before the game starts, written back every few
  // seconds and when the page goes away. Each write-back is one IndexedDB
  // transaction, and it runs between frames, when every file the game wrote
  // atomically (a temporary renamed over its target) is whole.
  function syncData(populate) {
    return new Promise((resolve) => {
      module.FS.syncfs(populate, (error) => {
        if (error) console.warn('the data folder could not be ' + (populate ? 'read from' : 'saved to') +
                                ' IndexedDB: ' + error);
        resolve();
      });
    });
  }
  // One write-back at a time: a later request waits for the one running.
  let saving = Promise.resolve();
  function saveData() {
    if (!module) return saving;
    saving = saving.then(() => syncData(false));
    return saving;
  }

  // ---- sound: what the steps mixed, queued as buffers on the audio clock ----
  const kRate = 48000;
  let audio = null, audioTime = 0, audioBuffer = 0, audioCapacity = 0;
  // What went to Web Audio, for the test mode's report.
  const heard = { frames: 0, sumOfSquares: 0, state: 'none' };
  const testAudio = testing && params.get('audio') === '1';
  function startAudio() {
    if (testing && !testAudio) return;
    if (!audio) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      audio = new Context({ sampleRate: kRate });
    }
    if (audio.state !== 'running') audio.resume();
  }
  function pumpAudio() {
    if (!audioBuffer) {
      audioCapacity = kRate / 4;
      audioBuffer = module._malloc(audioCapacity * 8);
    }
    const frames = api.readAudio(audioBuffer, audioCapacity);
    if (!frames || !audio || audio.state !== 'running') return;  // sound before a gesture is dropped
    const samples = module.HEAPF32.subarray(audioBuffer >> 2, (audioBuffer >> 2) + frames * 2);
    const buffer = audio.createBuffer(2, frames, kRate);
    const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
    for (let i = 0; i < frames; i++) {
      left[i] = samples[2 * i];
      right[i] = samples[2 * i + 1];
    }
    if (testAudio) {
      heard.frames += frames;
      for (let i = 0; i < frames * 2; i++) heard.sumOfSquares += samples[i] * samples[i];
    }
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    // A little ahead of the clock, so frames that come late do not gap.
    const now = audio.currentTime;
    if (audioTime < now + 0.02 || audioTime > now + 0.25) audioTime = now + 0.05;
    source.start(audioTime);
    audioTime += frames / kRate;
  }

  // ---- the pointer: mouse and touch, one pointer at a time ----
  let screenWidth = 0, screenHeight = 0, activePointer = null;
  function pointerAt(event, pressed) {
    if (!running) return;  // the game has not started
    const rect = canvas.getBoundingClientRect();
    const x = (event.clientX - rect.left) * screenWidth / rect.width;
    const y = screenHeight - (event.clientY - rect.top) * screenHeight / rect.height;
    api.pointer(x, y, pressed ? 1 : 0);
  }
  canvas.addEventListener('pointerdown', (event) => {
    startAudio();
    if (activePointer !== null && activePointer !== event.pointerId) return;
    activePointer = event.pointerId;
    if (canvas.setPointerCapture && event.isTrusted) canvas.setPointerCapture(event.pointerId);
    pointerAt(event, true);
    event.preventDefault();
  });
  canvas.addEventListener('pointermove', (event) => {
    if (activePointer === null || event.pointerId === activePointer) pointerAt(event, activePointer !== null);
  });
  function release(event) {
    if (event.pointerId !== activePointer) return;
    activePointer = null;
    pointerAt(event, false);
  }
  canvas.addEventListener('pointerup', release);
  canvas.addEventListener('pointercancel', release);
  window.addEventListener('keydown', startAudio);

  // ---- the screen: the canvas's drawing buffer, following the window ----
  function fitCanvas() {
    if (testing) return false;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
    const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
    if (width === canvas.width && height === canvas.height) return false;
    canvas.width = width;
    canvas.height = height;
    return true;
  }

  function pad(n) { return String(n).padStart(5, '0'); }

  // "PATH SIZE" of every file under a folder.
  function listFiles(folder) {
    const out = [];
    for (const name of module.FS.readdir(folder)) {
      if (name === '.' || name === '..') continue;
      const path = folder + '/' + name;
      const stat = module.FS.stat(path);
      if (module.FS.isDir(stat.mode)) out.push(...listFiles(path));
      else out.push(path + ' ' + stat.size);
    }
    return out;
  }

  // Milestones of the start, in ms from the navigation's start.
  const startup = {};

  async function main() {
    module = await createReelwick({
      canvas: canvas,
      print: (text) => console.log(text),
      // Before the runtime takes the log over, the engine writes "[level] text" lines.
      printErr: (text) => {
        const match = /^\[(info|warning|error)\] (.*)$/s.exec(text);
        const level = match ? { info: 'I', warning: 'W', error: 'E' }[match[1]] : 'E';
        logLines.push(level + (match ? match[2] : text));
        console.error(text);
      },
    });
    api = {
      start: module.cwrap('rw_start', 'number',
                          ['number', 'number', 'number', 'number', 'string', 'string', 'string', 'string']),
      open: module.cwrap('rw_open', 'number', ['string']),
      step: module.cwrap('rw_step', 'number', ['number', 'number', 'number', 'number']),
      resize: module.cwrap('rw_resize', null, ['number', 'number']),
      pointer: module.cwrap('rw_pointer', null, ['number', 'number', 'number']),
      pause: module.cwrap('rw_pause', null, ['number']),
      focus: module.cwrap('rw_focus', null, ['number']),
      readAudio: module.cwrap('rw_read_audio', 'number', ['number', 'number']),
      saveFrame: module.cwrap('rw_save_frame', 'number', ['string']),
      takeLog: module.cwrap('rw_take_log', 'string', []),
      profiling: module.cwrap('rw_profiling', null, ['number']),
      profile: module.cwrap('rw_profile', 'string', []),
    };

    startup.runtimeLoadedMs = performance.now();
    module.FS.mkdir('/data');
    module.FS.mount(module.FS.filesystems.IDBFS, {}, '/data');
    await syncData(true);
    if (testing) await report('data-at-start.txt', listFiles('/data').join('\n') + '\n');

    const response = await fetch(packageUrl);
    if (!response.ok) throw new Error('the package ' + packageUrl + ' could not be loaded: HTTP ' + response.status);
    module.FS.writeFile('/game.zip', new Uint8Array(await response.arrayBuffer()));
    startup.packageFetchedMs = performance.now();

    if (testing) {
      const size = (params.get('size') || '480x270').split('x').map(Number);
      canvas.width = size[0];
      canvas.height = size[1];
      canvas.style.width = size[0] + 'px';
      canvas.style.height = size[1] + 'px';
    } else {
      fitCanvas();
    }
    screenWidth = canvas.width;
    screenHeight = canvas.height;
    const batch = testing ? Number(params.get('batch') || '1') : 0;
    // A test names the ads stand-in's behaviour, the odds server and the bundle key; a
    // game's build fixes them.
    const setting = (name) => (testing ? params.get(name) || '' : '');
    if (api.start(screenWidth, screenHeight, batch, testing && !testAudio ? 0 : 1, setting('ads'), setting('odds'),
                  setting('bundleKey'), '/data') !== 0)
      throw new Error('the runtime did not start');
    if (api.open('/game.zip') !== 0) {
      drainLog();
      throw new Error('the package did not open: ' + (logLines[logLines.length - 1] || '').slice(1));
    }
    startup.packageOpenedMs = performance.now();
    running = true;
    show('');
    document.addEventListener('visibilitychange', () => {
      api.pause(document.hidden ? 1 : 0);
      if (document.hidden) saveData();
    });
    window.addEventListener('focus', () => api.focus(1));
    window.addEventListener('blur', () => api.focus(0));
    window.addEventListener('pagehide', saveData);
    setInterval(saveData, 3000);
    if (testing) runTest().catch((error) => fail(String(error && error.message ? error.message : error)));
    else runLive();
  }

  function runLive() {
    let last = performance.now();
    function frame(now) {
      // A frame is above 0 and at most a tenth of a second, whatever the tab did.
      const seconds = Math.min(0.1, Math.max(0.001, (now - last) / 1000));
      last = now;
      if (fitCanvas()) {
        screenWidth = canvas.width;
        screenHeight = canvas.height;
        api.resize(screenWidth, screenHeight);
      }
      api.step(seconds, 1, canvas.width, canvas.height);
      drainLog();
      pumpAudio();
      requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);
  }

  async function runTest() {
    const frames = Number(params.get('frames') || '60');
    const dt = Number(params.get('dt') || String(1 / 60));
    const capture = new Set((params.get('capture') || '').split(',').filter(Boolean).map(Number));
    const snapshots = new Set((params.get('snapshot') || '').split(',').filter(Boolean).map(Number));
    const clicks = new Map();
    for (const click of (params.get('click') || '').split(';').filter(Boolean)) {
      const [frame, at] = click.split(':');
      const [x, y] = at.split(',').map(Number);
      clicks.set(Number(frame), { x, y, pressed: true });
      clicks.set(Number(frame) + 1, { x, y, pressed: false });
    }
    // Sound (&audio=1) starts with the test, as after a gesture: the test's browser lets it.
    if (testAudio) startAudio();
    const profiling = params.get('profile') === '1';
    // Paced, the virtual clock keeps to real time, for what waits on real time.
    const pace = params.get('pace') === '1';
    if (profiling) api.profiling(1);
    const timings = { firstFrameMs: 0, stepMs: 0, startup: startup, userAgent: navigator.userAgent };
    for (let frame = 1; frame <= frames; frame++) {
      const click = clicks.get(frame);
      if (click) {
        const rect = canvas.getBoundingClientRect();
        const init = {
          bubbles: true, cancelable: true, pointerId: 1, pointerType: 'mouse', isPrimary: true,
          clientX: rect.left + click.x * rect.width / screenWidth,
          clientY: rect.top + click.y * rect.height / screenHeight,
          buttons: click.pressed ? 1 : 0,
        };
        canvas.dispatchEvent(new PointerEvent(click.pressed ? 'pointerdown' : 'pointerup', init));
      }
      const before = performance.now();
      if (api.step(dt, 1, screenWidth, screenHeight) !== 0) throw new Error('frame ' + frame + ' threw');
      const after = performance.now();
      timings.stepMs += after - before;
      if (frame === 1) timings.firstFrameMs = after;  // from the navigation's start
      drainLog();
      pumpAudio();
      if (snapshots.has(frame)) {
        // What the canvas shows, taken before the browser composites (and clears) it.
        const data = atob(canvas.toDataURL('image/png').split(',')[1]);
        const bytes = new Uint8Array(data.length);
        for (let i = 0; i < data.length; i++) bytes[i] = data.charCodeAt(i);
        await report('canvas-' + pad(frame) + '.png', bytes, 'image/png');
      }
      if (capture.has(frame)) {
        const path = '/frame.png';
        if (api.saveFrame(path) !== 0) throw new Error('frame ' + frame + ' could not be read back');
        await report('frame-' + pad(frame) + '.png', module.FS.readFile(path), 'image/png');
        module.FS.unlink(path);
      }
      // Let the page's own work (fetches, timers) run between frames.
      if (pace) await new Promise((resolve) => setTimeout(resolve, Math.max(0, dt * 1000 - (performance.now() - before))));
      else if (frame % 30 === 0) await new Promise((resolve) => setTimeout(resolve, 0));
    }
    timings.frames = frames;
    if (testAudio) {
      heard.state = audio ? audio.state : 'none';
      timings.audio = { frames: heard.frames, rms: Math.sqrt(heard.sumOfSquares / Math.max(1, heard.frames * 2)),
                        state: heard.state };
    }
    if (profiling) timings.profile = api.profile();
    await saveData();
    await report('log.txt', logLines.join('\n') + '\n');
    await report('done', JSON.stringify(timings), 'application/json');
  }

  main().catch((error) => fail(String(error && error.message ? error.message : error)));
})();
