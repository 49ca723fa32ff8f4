/* The page around the program: files in, keys in, the picture, the console
 * and the BMP files out.
 *
 * Each run is a fresh instance of the program (grelvo.js, compiled once):
 * the dropped files go into its in-memory file system as /in, the run is
 * the program's own command line ("grelvo [option] *.* /out"), its
 * standard output goes to the console panel, each BMP file it completes
 * is offered as a download (S), and a converter run's files are offered
 * together as one zip file at its end. */
'use strict';

(function () {
  const WIDTH = 640;
  const HEIGHT = 480;
  const KEY_ESC = 27;
  const BEL = 7;
  const IN_DIR = '/in';
  const OUT_DIR = '/out';
  const ZIP_NAME = {bmp: 'grelvo-bmp.zip', png: 'grelvo-png.zip'};

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const picture = context.createImageData(WIDTH, HEIGHT);
  const consolePanel = document.getElementById('console');
  const messages = document.getElementById('messages');
  const statusLine = document.getElementById('status');
  const drop = document.getElementById('drop');
  const fileInput = document.getElementById('files');
  const againButton = document.getElementById('again');
  const machineChoice = document.getElementById('machine');
  const optionChoice = document.getElementById('option');
  const scaleChoice = document.getElementById('scale');
  const scanChoice = document.getElementById('scan');
  const formatChoice = document.getElementById('format');

  /* What the page has and does; tests and the benchmark read it too. */
  const page = {
    files: [],            /* [{name, bytes}] of the last drop */
    run: null,            /* the running instance, or null */
    pendingStart: false,  /* start again once the running one has ended */
    programLoaded: false, /* grelvo.wasm compiled */
    runs: 0,
    prompts: 0,           /* prompts waiting for a key in this run */
    beeps: 0,             /* bells the run rang */
    state: 'idle',        /* idle, running, waiting, ended */
    exitStatus: null,
    stdout: '',           /* this run's console text */
    downloads: [],        /* names offered as downloads in this run */
    timings: {filesRead: 0, runStart: 0, runEnd: 0, pictures: [], prompts: []},
  };
  window.grelvoPage = page;

  let compiled = null;    /* the WebAssembly module, compiled once */

  function compileProgram() {
    if (!compiled) {
      const url = 'grelvo.wasm';
      const streamed = WebAssembly.compileStreaming
        ? WebAssembly.compileStreaming(fetch(url))
        : Promise.reject(new Error('no streaming compile'));
      /* A server that does not call .wasm application/wasm: compile from
       * the bytes instead. */
      compiled = streamed.catch(() => fetch(url)
        .then((response) => {
          if (!response.ok)
            throw new Error('cannot load ' + url + ': ' + response.status);
          return response.arrayBuffer();
        })
        .then((bytes) => WebAssembly.compile(bytes)));
      compiled.catch(() => { compiled = null; });
    }
    return compiled;
  }

  function note(text, isError) {
    const item = document.createElement('li');
    item.textContent = text;
    if (isError)
      item.className = 'error';
    messages.appendChild(item);
  }

  function setStatus(state, text) {
    page.state = state;
    statusLine.textContent = text;
  }

  /* The console: standard output byte by byte, as UTF-8; the bell beeps. */
  let decoder = new TextDecoder('utf-8');
  let beepContext = null;

  /* Sound may only start after a gesture: the context is made at the
   * first one (a key, a click, a drop). */
  function allowSound() {
    try {
      beepContext = beepContext || new AudioContext();
    } catch (e) {
      beepContext = null;
    }
  }

  function beep() {
    if (!beepContext)
      return;
    try {
      const tone = beepContext.createOscillator();
      const volume = beepContext.createGain();
      tone.type = 'square';
      tone.frequency.value = 2000;
      volume.gain.value = 0.05;
      tone.connect(volume).connect(beepContext.destination);
      tone.start();
      tone.stop(beepContext.currentTime + 0.08);
    } catch (e) {
      /* No sound here: the prompt still waits. */
    }
  }

  function consoleByte(byte) {
    if (byte === BEL) {
      page.beeps++;
      beep();
      return;
    }
    const text = decoder.decode(new Uint8Array([byte]), {stream: true});
    if (text) {
      page.stdout += text;
      consolePanel.textContent = page.stdout;
      consolePanel.scrollTop = consolePanel.scrollHeight;
    }
  }

  let stderrLine = [];
  function stderrByte(byte) {
    if (byte !== 10) {
      stderrLine.push(byte);
      return;
    }
    note(new TextDecoder('utf-8').decode(new Uint8Array(stderrLine)), true);
    stderrLine = [];
  }

  function offerDownload(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], {type: type}));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    /* The link in the list keeps the file at hand after the download. */
    const item = document.createElement('li');
    const keep = document.createElement('a');
    keep.href = url;
    keep.download = name;
    keep.textContent = name;
    item.append('Saved ', keep, ' (' + bytes.length + ' bytes)');
    messages.appendChild(item);
    page.downloads.push(name);
  }

  /* A file the run wrote, as it is offered: the BMP file, or with the
   * choice PNG the PNG file of the same pixels (png.js). */
  function asOffered(name, bmp) {
    if (formatChoice.value !== 'png')
      return {name: name, bytes: bmp, type: 'image/bmp'};
    return {name: name.replace(/\.bmp$/, '.png'), bytes: window.grelvoPng.fromBmp(bmp),
            type: 'image/png'};
  }

  function baseName(path) {
    return path.slice(path.lastIndexOf('/') + 1);
  }

  function outputFiles(program) {
    return program.FS.readdir(OUT_DIR)
      .filter((name) => name !== '.' && name !== '..')
      .filter((name) => program.FS.isFile(program.FS.stat(OUT_DIR + '/' + name).mode))
      .sort();
  }

  function zipOutput(program) {
    const names = outputFiles(program);
    if (names.length === 0) {
      note('No BMP files were written.');
      return;
    }
    const entries = {};
    for (const name of names) {
      const file = asOffered(name, program.FS.readFile(OUT_DIR + '/' + name));
      entries[file.name] = [file.bytes, {level: 6}];
    }
    offerDownload(ZIP_NAME[formatChoice.value], fflate.zipSync(entries), 'application/zip');
  }

  function showPicture(program, address) {
    picture.data.set(program.HEAPU8.subarray(address, address + WIDTH * HEIGHT * 4));
    context.putImageData(picture, 0, 0);
    page.timings.pictures.push(performance.now());
  }

  function commandLine(option) {
    const args = [];
    if (scanChoice.checked)
      args.push('--scan');
    if (option)
      args.push(option);
    args.push('*.*', OUT_DIR);
    return args;
  }

  function runEnded(program, option, status) {
    if (page.run !== program)
      return;
    page.timings.runEnd = performance.now();
    page.exitStatus = status;
    if (option === '-c')
      zipOutput(program);
    page.run = null;
    setStatus('ended', 'The run has ended (exit status ' + status + ').');
    againButton.disabled = page.files.length === 0;
    if (page.pendingStart) {
      page.pendingStart = false;
      startRun();
    }
  }

  function startRun() {
    if (page.run) {
      /* One run at a time: ESC ends the one that runs, then this starts. */
      page.pendingStart = true;
      pushKey(KEY_ESC);
      return;
    }
    if (page.files.length === 0)
      return;
    const machine = machineChoice.value;
    const option = optionChoice.value;
    const files = page.files;
    page.runs++;
    page.prompts = 0;
    page.beeps = 0;
    page.exitStatus = null;
    page.stdout = '';
    page.downloads = [];
    page.timings.pictures = [];
    page.timings.prompts = [];
    decoder = new TextDecoder('utf-8');
    consolePanel.textContent = '';
    messages.textContent = '';
    againButton.disabled = true;
    setStatus('running', 'Running: grelvo ' + commandLine(option).join(' '));
    if (document.activeElement && document.activeElement !== document.body)
      document.activeElement.blur();

    const program = {
      arguments: commandLine(option),
      preRun: [() => {
        program.FS.mkdir(IN_DIR);
        program.FS.mkdir(OUT_DIR);
        for (const file of files)
          program.FS.writeFile(IN_DIR + '/' + file.name, file.bytes);
        program.FS.chdir(IN_DIR);
        program.ENV.GRELVO_MACHINE = machine;
      }],
      stdout: consoleByte,
      stderr: stderrByte,
      instantiateWasm: (imports, receive) => {
        compileProgram()
          .then((module) => WebAssembly.instantiate(module, imports)
            .then((instance) => receive(instance, module)))
          .catch((error) => failed(program, error));
        return {};
      },
      onPicture: (address) => showPicture(program, address),
      onPrompt: () => {
        page.prompts++;
        page.timings.prompts.push(performance.now());
        setStatus('waiting', 'Waiting for a key: S saves the image, ESC ends, any other key goes on.');
      },
      onFileWritten: (path) => {
        if (option !== '-c') {
          const file = asOffered(baseName(path), program.FS.readFile(path));
          offerDownload(file.name, file.bytes, file.type);
        }
      },
      onRuntimeInitialized: () => {
        for (const code of earlyKeys)
          program._web_push_key(code);
        earlyKeys = [];
      },
      onExit: (status) => runEnded(program, option, status),
      onAbort: (what) => failed(program, what),
      print: () => {},
      printErr: (text) => { if (page.run === program) note(text, false); },
    };
    page.run = program;
    earlyKeys = [];
    page.timings.runStart = performance.now();
    createGrelvo(program).catch((error) => failed(program, error));
  }

  function failed(program, error) {
    if (page.run !== program)
      return;
    note('The program stopped: ' + error, true);
    page.run = null;
    page.exitStatus = -1;
    setStatus('ended', 'The run has stopped.');
    againButton.disabled = page.files.length === 0;
  }

  /* Keys pressed before the program has started wait for it. */
  let earlyKeys = [];
  function pushKey(code) {
    if (!page.run)
      return;
    if (page.run._web_push_key)
      page.run._web_push_key(code);
    else
      earlyKeys.push(code);
  }
  page.pushKey = pushKey;

  /* The keys a DOS program would get: ESC, Enter, Backspace, Tab, Ctrl
   * with a letter, and the printable ASCII characters. */
  function keyCode(event) {
    switch (event.key) {
    case 'Escape': return KEY_ESC;
    case 'Enter': return 13;
    case 'Backspace': return 8;
    case 'Tab': return 9;
    default: break;
    }
    if (event.key.length !== 1)
      return -1;
    const code = event.key.charCodeAt(0);
    if (event.ctrlKey && /^[a-z]$/i.test(event.key))
      return (code & 0x1F);
    return code < 0x80 ? code : -1;
  }

  for (const gesture of ['keydown', 'pointerdown', 'drop'])
    document.addEventListener(gesture, allowSound, {once: true});

  document.addEventListener('keydown', (event) => {
    if (!page.run || event.altKey || event.metaKey)
      return;
    const code = keyCode(event);
    if (code < 0)
      return;
    event.preventDefault();
    pushKey(code);
  });

  for (const button of document.querySelectorAll('#keys button')) {
    button.addEventListener('click', () => {
      pushKey(Number(button.dataset.key));
      button.blur();
    });
  }

  async function takeFiles(fileList) {
    const chosen = Array.from(fileList).filter((file) => file.name && !file.name.includes('/'));
    if (chosen.length === 0)
      return;
    const read = await Promise.all(chosen.map(async (file) => ({
      name: file.name,
      bytes: new Uint8Array(await file.arrayBuffer()),
    })));
    page.files = read;
    page.timings.filesRead = performance.now();
    startRun();
  }

  fileInput.addEventListener('change', () => {
    takeFiles(fileInput.files);
    fileInput.value = '';
  });
  againButton.addEventListener('click', () => startRun());

  for (const kind of ['dragenter', 'dragover']) {
    document.addEventListener(kind, (event) => {
      event.preventDefault();
      drop.classList.add('over');
    });
  }
  document.addEventListener('dragleave', () => drop.classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    takeFiles(event.dataTransfer.files);
  });

  function applyScale() {
    const scale = Number(scaleChoice.value) || 1;
    canvas.style.width = WIDTH * scale + 'px';
    canvas.style.height = HEIGHT * scale + 'px';
  }
  scaleChoice.addEventListener('change', applyScale);
  applyScale();

  context.fillStyle = '#000';
  context.fillRect(0, 0, WIDTH, HEIGHT);
  compileProgram()
    .then(() => { page.programLoaded = true; })
    .catch((error) => note('The program cannot be loaded: ' + error, true));
})();
