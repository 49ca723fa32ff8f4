/* The page around the program: files in, keys in, the picture, the console
 * and the BMP files out.
 *
 * The program runs in a worker of its own (run_worker.js), which reads the
 * dropped files and runs each run as a fresh instance of the program on
 * them, so that the page's thread only shows what it sends: the progress,
 * the console text (the panel), the pictures (the canvas), the prompts,
 * the reports (the list of messages, by kind, in the page's language, with
 * the names the user knows) and the files written: each BMP file a run
 * completes is offered as a download (S), and a converter run's files
 * together as one zip file, made while the run goes on (page_zip.js).
 *
 * A drop of pictures (PNG files) runs the round trip instead, when the
 * user says so: grelvo --to-tim makes TIM files of them, grelvo --put-back
 * writes a copy of the file they came from (dropped with them) with each
 * picture's image put back; its files are offered as they are. */
'use strict';

(function () {
  const WIDTH = 640;
  const HEIGHT = 480;
  const KEY_ESC = 27;
  const KEY_OTHER = 0; /* a key that only goes on, as the Linux window's arrows */
  const IN_DIR = '/in';
  const OUT_DIR = '/out';
  const PACK_NAME = 'face.pac';
  const ORIGIN_KEYWORD = 'grelvo-origin';
  const LANGUAGE_KEY = 'grelvo-language';
  const READERS = 4; /* files read at once */

  const texts = window.grelvoTexts;
  const byId = (id) => document.getElementById(id);
  const canvas = byId('screen');
  const context = canvas.getContext('2d');
  const picture = context.createImageData(WIDTH, HEIGHT);
  const consolePanel = byId('console');
  const messageList = byId('messages');
  const statusLine = byId('status');
  const progressBar = byId('progress');
  const progressText = byId('progress-text');
  const drop = byId('drop');
  const fileInput = byId('files');
  const againButton = byId('again');
  const machineChoice = byId('machine');
  const optionChoice = byId('option');
  const scaleChoice = byId('scale');
  const scanChoice = byId('scan');
  const listChoice = byId('list');
  const formatChoice = byId('format');
  const alphaChoice = byId('alpha');
  const languageChoice = byId('language');
  const packOffer = byId('pack-offer');
  const packOfferText = byId('pack-offer-text');
  const pictureOffer = byId('picture-offer');
  const pictureOfferText = byId('picture-offer-text');
  const bppChoice = byId('bpp');
  const putBackRow = byId('put-back-row');
  const putBackFile = byId('put-back-file');
  const offlineState = byId('offline');
  const updateButton = byId('update');
  const keyButtons = document.querySelectorAll('#keys button');
  const dropWords = byId('drop-words');

  /* What the page has and does; tests and the benchmark read it too. */
  const page = {
    files: [],            /* [{name, size, origin}] of the last drop read (origin: the
                             file a picture's origin chunk names, or null) */
    filesDrop: 0,         /* the drop they came with */
    /* How the last drop runs, as the user chose: pack, its .pac files read
     * as packs (--pack); roundTrip, null or {kind: 'to-tim', bpp} or
     * {kind: 'put-back', file}. */
    mode: {pack: false, roundTrip: null},
    drops: 0,             /* drops (and choices of files) so far */
    run: null,            /* the running run, or null */
    pendingStart: false,  /* start again once the running one has ended */
    programLoaded: false, /* grelvo.wasm compiled in the worker */
    runs: 0,
    prompts: 0,           /* prompts waiting for a key in this run */
    beeps: 0,             /* bells the run rang */
    /* idle, reading, choosing (a pack's or the pictures' offer), running,
     * waiting, zipping, finishing (the PNG files of a run that has
     * exited), ended */
    state: 'idle',
    exitStatus: null,
    stdout: '',           /* this run's console text */
    downloads: [],        /* names offered as downloads in this run */
    messages: [],         /* this run's messages: [{look, text}] as shown */
    progress: {phase: null, done: 0, total: 0},
    language: 'en',
    offlineReady: false,  /* a service worker controls the page */
    timings: {dropTaken: 0, filesRead: 0, runStart: 0, runEnd: 0, zipEnd: 0, pictures: [],
              prompts: []},
  };
  window.grelvoPage = page;

  const worker = new Worker('run_worker.js');
  const handlers = {}; /* the worker's messages by type */

  /* The worker's messages come in batches and wait here; they are taken
   * a slice of time at a time, each slice a task of its own, so that a
   * run that sends thousands at once (a file of many small images) never
   * holds the page's thread long: the page's timers, input and frames
   * get their turn between two slices. */
  const SLICE_MS = 8;
  const inbox = [];  /* arrays of messages, in the order they came */
  let inboxBatch = 0;
  let inboxItem = 0;
  let taking = false;
  const nextSlice = new MessageChannel();

  function takeMessages() {
    const until = performance.now() + SLICE_MS;
    while (inboxBatch < inbox.length) {
      const batch = inbox[inboxBatch];
      const message = batch[inboxItem++];
      if (inboxItem === batch.length) {
        inbox[inboxBatch++] = null;
        inboxItem = 0;
      }
      const handle = handlers[message.type];
      if (handle)
        handle(message);
      if (performance.now() >= until)
        break;
    }
    if (inboxBatch < inbox.length) {
      if (inboxBatch > 1024) {
        inbox.splice(0, inboxBatch);
        inboxBatch = 0;
      }
      nextSlice.port2.postMessage(null);
      return;
    }
    inbox.length = 0;
    inboxBatch = 0;
    taking = false;
  }
  nextSlice.port1.onmessage = takeMessages;

  worker.onmessage = (event) => {
    const message = event.data;
    const messages = message.type === 'batch' ? message.messages : [message];
    if (messages.length === 0)
      return;
    inbox.push(messages);
    if (!taking) {
      taking = true;
      takeMessages();
    }
  };

  // ------------------------------------------------------------ words

  const say = (key, params) => texts.text(page.language, key, params);

  /* Words, or an array of words and nodes (a link), as the children of
   * element. */
  function fill(element, words) {
    element.replaceChildren(...(Array.isArray(words) ? words : [words]));
  }

  let statusWords = {key: 'status-idle', params: null};

  function setStatus(state, key, params) {
    page.state = state;
    statusWords = {key, params};
    statusLine.textContent = say(key, params);
    showKeys();
  }

  /* S and Next answer a prompt that waits; ESC also ends a run that
   * does not wait (a converter run). */
  function showKeys() {
    for (const button of keyButtons)
      button.disabled = Number(button.dataset.key) === KEY_ESC ? !page.run
        : page.state !== 'waiting';
  }

  function showProgress() {
    const p = page.progress;
    progressBar.hidden = !p.phase;
    progressText.textContent = p.phase ? say('progress-' + p.phase, p) : '';
    if (!p.phase)
      return;
    progressBar.max = Math.max(1, p.total);
    progressBar.value = Math.min(p.done, p.total);
  }

  /* The page's state changes at once; the elements that show it change
   * at most ten times a second, in an animation frame, however often the
   * run reports progress: each change costs the page a layout. */
  const SHOW_EVERY_MS = 100;
  let lastShown = 0;
  let frameQueued = false;
  let progressShown = true;
  let consoleScrolled = true;
  let title = null; /* the title to show, or null when it is shown */
  let programTitle = false; /* a run has named its image in the title */

  function atNextFrame() {
    if (frameQueued)
      return;
    frameQueued = true;
    const wait = Math.max(0, lastShown + SHOW_EVERY_MS - performance.now());
    setTimeout(() => requestAnimationFrame(showChanges), wait);
  }

  function showChanges() {
    frameQueued = false;
    lastShown = performance.now();
    if (!progressShown) {
      progressShown = true;
      showProgress();
    }
    if (!consoleScrolled) {
      consoleScrolled = true;
      consolePanel.scrollTop = consolePanel.scrollHeight;
    }
    if (title !== null) {
      document.title = title;
      title = null;
    }
  }

  function setProgress(phase, done, total) {
    page.progress = {phase, done, total};
    progressShown = false;
    atNextFrame();
  }

  /* The run's messages, kept as what they say so that a change of
   * language says them again: {look, words: () => words, item, index}. */
  let messageRecords = [];

  function renderMessage(record) {
    const item = document.createElement('li');
    item.className = record.look;
    fill(item, record.words());
    record.item = item;
    return item;
  }

  function addMessage(look, words) {
    const record = {look, words, item: null, index: messageRecords.length};
    messageRecords.push(record);
    const item = renderMessage(record);
    messageList.appendChild(item);
    page.messages.push({look, text: item.textContent});
    return record;
  }

  /* A message says something new (a count that grew, a link now there). */
  function updateMessage(record) {
    fill(record.item, record.words());
    page.messages[record.index] = {look: record.look, text: record.item.textContent};
  }

  const pageNote = (look, key, params) => addMessage(look, () => say(key, params));

  function renderMessages() {
    messageList.replaceChildren(...messageRecords.map(renderMessage));
    page.messages = messageRecords.map((record) => ({
      look: record.look, text: record.item.textContent}));
  }

  function clearMessages() {
    messageRecords = [];
    page.messages = [];
    messageList.textContent = '';
    firstOfKind.clear();
    hiddenOfKind.clear();
    linksWaiting.clear();
    notMade.clear();
  }

  /* The program's reports of one kind past the first hundred of a run
   * are not sent one by one (run_worker.js): one message, where the first
   * of them would have been, says how many more there are, like the first
   * of the kind. */
  const firstOfKind = new Map();  /* kind -> the record of its first report */
  const hiddenOfKind = new Map(); /* kind -> {record, count} */

  function moreOfKind(kind, count) {
    const hidden = hiddenOfKind.get(kind);
    if (hidden) {
      hidden.count = count;
      updateMessage(hidden.record);
      return;
    }
    const first = firstOfKind.get(kind);
    const like = () => (first ? wordsText(first.words()) : kind);
    const look = first ? first.look : texts.lookOf(kind);
    const state = {count, record: null};
    state.record = addMessage(look, () => say('note-more', {count: state.count, like: like()}));
    hiddenOfKind.set(kind, state);
  }

  /* Words as plain text (a link as its name). */
  function wordsText(words) {
    return (Array.isArray(words) ? words : [words])
      .map((part) => (typeof part === 'string' ? part : part.textContent)).join('');
  }

  function preferredLanguage() {
    try {
      const kept = localStorage.getItem(LANGUAGE_KEY);
      if (kept && texts.languages.includes(kept))
        return kept;
    } catch (e) {
      /* No storage here: the browser's preference decides. */
    }
    for (const tag of navigator.languages || [navigator.language || 'en']) {
      const language = tag.toLowerCase().split('-')[0];
      if (texts.languages.includes(language))
        return language;
    }
    return 'en';
  }

  function applyLanguage(language) {
    page.language = texts.languageOf(language);
    document.documentElement.lang = page.language;
    languageChoice.value = page.language;
    for (const element of document.querySelectorAll('[data-text]')) {
      if (element.tagName === 'TITLE' && programTitle)
        continue; /* the image shown is named there */
      element.textContent = say(element.dataset.text);
    }
    statusLine.textContent = say(statusWords.key, statusWords.params);
    showProgress();
    renderMessages();
    showOffers();
    showOfflineState();
  }

  languageChoice.addEventListener('change', () => {
    try {
      localStorage.setItem(LANGUAGE_KEY, languageChoice.value);
    } catch (e) {
      /* Not remembered, but switched. */
    }
    applyLanguage(languageChoice.value);
    languageChoice.blur();
  });

  // ------------------------------------------------------------ the console

  /* The program's standard output, a stretch at a time from the worker,
   * each stretch appended to the panel as a text of its own, so that each
   * byte costs the same however long the console has grown. The bell
   * beeps. */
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

  function consoleText(text) {
    page.stdout += text;
    consolePanel.appendChild(document.createTextNode(text));
    consoleScrolled = false;
    atNextFrame();
  }

  /* A list (--list) is the download; the console shows its first lines
   * only: the layout of megabytes of text would hold the page for
   * seconds. */
  const LIST_SHOWN_BYTES = 64 << 10;

  function listText(run, text) {
    const shown = page.stdout.length;
    page.stdout += text;
    if (run.listCut)
      return;
    let part = text;
    if (shown + text.length > LIST_SHOWN_BYTES) {
      const end = page.stdout.lastIndexOf('\n', LIST_SHOWN_BYTES);
      part = end >= shown ? page.stdout.slice(shown, end + 1) : '';
      run.listCut = true;
      pageNote('note', 'note-list-cut', {lines: (page.stdout.slice(0, shown) + part)
        .split('\n').length - 1, name: LIST_NAME});
    }
    consolePanel.appendChild(document.createTextNode(part));
    consoleScrolled = false;
    atNextFrame();
  }

  function clearConsole() {
    consolePanel.textContent = '';
    page.stdout = '';
  }

  // ------------------------------------------------------------ downloads

  /* The object URLs of this run's downloads, released when the next run
   * starts: a finished run keeps no file in memory after that. */
  let runUrls = [];
  const runDownloads = new Map(); /* name -> {url, bytes} */

  /* The notes of saves whose file is still being made (a PNG file), by
   * its name: they get their link once it is offered, or say that it
   * could not be made. */
  const linksWaiting = new Map();
  const notMade = new Set();

  function noLink(name) {
    notMade.add(name);
    for (const record of linksWaiting.get(name) || [])
      updateMessage(record);
    linksWaiting.delete(name);
  }

  function offerDownload(name, blob) {
    const url = URL.createObjectURL(blob);
    runUrls.push(url);
    runDownloads.set(name, {url, bytes: blob.size});
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    page.downloads.push(name);
    for (const record of linksWaiting.get(name) || [])
      updateMessage(record);
    linksWaiting.delete(name);
  }

  /* The link in the list keeps the file at hand after the download. */
  function downloadLink(name) {
    const link = document.createElement('a');
    const offered = runDownloads.get(name);
    if (offered) {
      link.href = offered.url;
      link.download = name;
    }
    link.textContent = name;
    return link;
  }

  function releaseRun() {
    for (const url of runUrls)
      URL.revokeObjectURL(url);
    runUrls = [];
    runDownloads.clear();
  }

  // ------------------------------------------------------------ PNG or BMP

  /* The run's choice of file format, fixed when it starts: 'bmp', 'png',
   * or 'file' for the round trip's files. */
  const runFormat = () => (page.run && page.run.format) || formatChoice.value;

  /* The name a file the program wrote (a BMP file) is offered under. */
  const offeredName = (name) => window.grelvoOutputs.offeredName(runFormat(), name);

  /* What the files of a run's zip are: BMP, PNG, or the round trip's TIM
   * files. */
  const zipKind = (run) => (run.roundTrip ? 'tim' : run.format);
  const zipName = (run) => 'grelvo-' + zipKind(run) + '.zip';
  const LIST_NAME = 'grelvo-list.txt';

  // ------------------------------------------------------------ reports

  /* The name the user knows for a path of the run: the dropped file's
   * name, or the downloaded file's, never the page's own folders. */
  function shownName(path) {
    if (path.startsWith(OUT_DIR + '/'))
      return offeredName(path.slice(OUT_DIR.length + 1));
    if (path.startsWith(IN_DIR + '/'))
      path = path.slice(IN_DIR.length + 1);
    return path;
  }

  /* A line without a path of its own (the round trip's) that names the
   * page's folders names the files alone. */
  const withoutFolders = (line) => line.replace(/(^|[\s(])\/(in|out)\//g, '$1');

  function takeReport(report, run) {
    const r = Object.assign({}, report);
    r.name = r.path === null ? '' : shownName(r.path);
    let line = r.line;
    if (r.path)
      line = line.replace(r.path, () => r.name); /* the name as it is, $ and all */
    else
      line = withoutFolders(line);
    r.english = line.replace(/^grelvo: /, '');
    if (run.roundTrip && !r.kind) {
      r.kind = texts.roundTripKind(r.english);
      if (r.english.includes('--quantise reduces them') && !run.quantiseSaid) {
        run.quantiseSaid = true;
        pageNote('note', 'note-quantise');
      }
    }
    if (r.kind === 'saved') {
      const record = addMessage('note', () => {
        const offered = runDownloads.get(r.name);
        if (offered)
          return say('note-saved', {link: downloadLink(r.name), bytes: offered.bytes});
        return say(notMade.has(r.name) ? 'note-not-saved' : 'note-saving', {name: r.name});
      });
      if (!runDownloads.has(r.name))
        linksWaiting.set(r.name, (linksWaiting.get(r.name) || []).concat(record));
      return;
    }
    const look = texts.report(page.language, r).look;
    noteKind(r.kind, addMessage(look, () => texts.report(page.language, r).words));
  }

  function noteKind(kind, record) {
    if (!firstOfKind.has(kind))
      firstOfKind.set(kind, record);
  }

  // ------------------------------------------------------------ runs

  /* The search's list alone, the list the download (--list). */
  const listing = () => scanChoice.checked && listChoice.checked;

  /* A picture for the round trip: a PNG file, by its name. */
  const isPicture = (file) => /\.png$/i.test(file.name);

  /* The run's command line, the Linux build's for the same choices. */
  function commandLine(option) {
    const trip = page.mode.roundTrip;
    if (trip)
      return roundTripLine(trip);
    const args = [];
    if (scanChoice.checked)
      args.push('--scan');
    if (page.mode.pack)
      args.push('--pack');
    if (listing()) {
      args.push('--list', '*.*', OUT_DIR); /* it saves nothing: no format, no option */
      return args;
    }
    if (formatChoice.value === 'png') {
      args.push('--png');
      if (alphaChoice.value !== 'black')
        args.push('--alpha=' + alphaChoice.value);
    }
    if (option)
      args.push(option);
    args.push('*.*', OUT_DIR);
    return args;
  }

  /* The pictures in the order of their names, as *.* would give them. */
  function pictureNames() {
    return page.files.filter(isPicture).map((f) => f.name)
      .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  }

  function roundTripLine(trip) {
    if (trip.kind === 'to-tim') {
      return ['--to-tim', ...(trip.bpp ? ['--bpp=' + trip.bpp] : []), '--', ...pictureNames(),
              OUT_DIR];
    }
    return ['--put-back=' + trip.file, '--output=' + OUT_DIR + '/' + trip.file, '--',
            ...pictureNames()];
  }

  let finishing = null; /* the run that has ended, until its files are all offered */
  let runNumber = 0;

  /* A zip of the files the run completes, named as in /out: its progress
   * shows once the run has ended, of every file the run wrote. */
  function runZip(run) {
    const zip = window.grelvoZip.start((done) => {
      run.compressed = done;
      if (page.progress.phase === 'zipping')
        setProgress('zipping', done, run.outputs.count());
    });
    return zip;
  }

  /* The files the run wrote, in its order: into its zip, or offered one
   * by one; a run that a later one has replaced offers nothing more. The
   * round trip's first file waits: alone it is offered as it is, at the
   * end; with others it goes into a zip with them. */
  function runOutputs(run) {
    const deliver = (file) => {
      if (run.id !== runNumber)
        return;
      if (run.roundTrip && !run.zip && !run.held) {
        run.held = file;
        return;
      }
      if (run.roundTrip && !run.zip) {
        run.zip = runZip(run);
        run.zip.add(run.held.name, run.held.bytes, false);
        run.held = null;
      }
      if (run.zip)
        run.zip.add(file.name, file.bytes, file.stored);
      else
        offerDownload(file.name, new Blob([file.bytes], {type: file.type}));
    };
    const failed = (name, error) => {
      if (run.id !== runNumber)
        return;
      pageNote('error', 'error-png', {name, what: String(error && error.message || error)});
      noLink(window.grelvoOutputs.offeredName(run.format, name));
    };
    return window.grelvoOutputs.start(run.format, run.alpha, deliver, failed);
  }

  function endRun(status) {
    setStatus('ended', 'status-ended', {status});
    againButton.disabled = page.files.length === 0;
    if (page.pendingStart) {
      page.pendingStart = false;
      startRun();
    }
  }

  /* The run has exited: once every file it wrote is offered (its PNG
   * files made, its zip complete), it has ended. */
  function runEnded(run, status) {
    page.timings.runEnd = performance.now();
    page.exitStatus = status;
    page.run = null;
    finishing = run;
    if (run.zip && run.outputs.count() > 0) {
      setStatus('zipping', 'status-zipping');
      setProgress('zipping', run.compressed, run.outputs.count());
    } else if (run.outputs.count() > 0 && run.format === 'png') {
      setStatus('finishing', 'status-png');
    }
    run.outputs.done()
      .then(() => (run.zip ? offerZip(run) : run.list ? offerList() : offerHeld(run)))
      .then(() => {
        finishing = null;
        endRun(status);
      });
  }

  /* The list a --list run wrote on standard output, all of it. */
  function offerList() {
    const blob = new Blob([page.stdout], {type: 'text/plain'});
    const lines = (page.stdout.match(/\n/g) || []).length;
    offerDownload(LIST_NAME, blob);
    addMessage('note', () => say('note-list', {link: downloadLink(LIST_NAME), lines,
                                               bytes: blob.size}));
  }

  /* The round trip's one file. */
  function offerHeld(run) {
    const file = run.held;
    if (!file)
      return;
    run.held = null;
    const blob = new Blob([file.bytes], {type: file.type});
    offerDownload(file.name, blob);
    addMessage('note', () => say('note-file', {link: downloadLink(file.name), bytes: blob.size}));
  }

  function offerZip(run) {
    const entries = run.zip.entries();
    if (entries === 0) {
      pageNote('note', 'note-no-bmp');
      return null;
    }
    return run.zip.finish()
      .then((blob) => {
        page.timings.zipEnd = performance.now();
        offerDownload(zipName(run), blob);
        addMessage('note', () => say('note-zip', {
          link: downloadLink(zipName(run)), count: entries,
          kind: zipKind(run).toUpperCase(), bytes: blob.size}));
      })
      .catch((error) => pageNote('error', 'error-zip', {what: String(error)}));
  }

  function failed(what) {
    pageNote('error', 'error-stopped', {what});
    page.run = null;
    page.exitStatus = -1;
    setStatus('ended', 'status-stopped');
    againButton.disabled = page.files.length === 0;
  }

  function startRun() {
    if (page.run || finishing) {
      /* One run at a time: ESC ends the one that runs, then this starts. */
      page.pendingStart = true;
      if (page.run)
        pushKey(KEY_ESC);
      return;
    }
    if (page.files.length === 0)
      return;
    const option = optionChoice.value;
    const files = page.files;
    const args = commandLine(option);
    const command = args.join(' ');
    const trip = page.mode.roundTrip;
    releaseRun();
    page.runs++;
    page.prompts = 0;
    page.beeps = 0;
    page.exitStatus = null;
    page.downloads = [];
    page.timings.pictures = [];
    page.timings.prompts = [];
    page.timings.zipEnd = 0;
    clearConsole();
    clearMessages();
    againButton.disabled = true;
    /* *.* matches every name but those that start with a dot. */
    const matched = trip ? 0 : files.filter((f) => !f.name.startsWith('.')).length;
    const run = {
      id: ++runNumber,
      matched,
      command,
      roundTrip: trip,
      list: !trip && listing(),
      format: trip ? 'file' : formatChoice.value,
      /* the PNG files' alpha is in the BMP files the program writes */
      alpha: !trip && formatChoice.value === 'png' && alphaChoice.value !== 'none',
      zip: null,
      held: null,
      compressed: 0,
      outputs: null,
    };
    run.outputs = runOutputs(run);
    if (option === '-c' && !trip && !run.list)
      run.zip = runZip(run);
    page.run = run;
    setStatus('running', 'status-running', {command});
    if (document.activeElement && document.activeElement !== document.body)
      document.activeElement.blur();
    sayWhatRuns(files, trip);
    setProgress(trip ? null : 'running', 0, matched);
    page.timings.runStart = performance.now();
    worker.postMessage({type: 'run', id: run.id, drop: page.filesDrop,
                        machine: machineChoice.value, args, roundTrip: Boolean(trip)});
  }

  /* The page's notes before the run's own: what was read, the packs read
   * as packs, which files *.* (or the round trip) leaves out. */
  function sayWhatRuns(files, trip) {
    const bytes = files.reduce((sum, f) => sum + f.size, 0);
    pageNote('note', 'note-read', {count: files.length, bytes});
    if (trip) {
      const left = files.filter((f) => !isPicture(f) && !(trip.file === f.name))
        .map((f) => f.name);
      if (left.length)
        pageNote('note', 'note-not-pictures', {names: left});
      return;
    }
    if (page.mode.pack)
      pageNote('note', 'note-packs', {names: files.filter(isPack).map((f) => f.name)});
    const dotted = files.filter((f) => f.name.startsWith('.')).map((f) => f.name);
    if (dotted.length)
      pageNote('warning', 'note-dot-files', {names: dotted});
  }

  /* What the worker says of the run that runs (and nothing of an earlier
   * one). */
  function ofTheRun(handle) {
    return (message) => {
      if (page.run && page.run.id === message.run)
        handle(page.run, message);
    };
  }

  handlers.stdout = ofTheRun((run, m) => (run.list ? listText(run, m.text) : consoleText(m.text)));
  handlers.bell = ofTheRun(() => {
    page.beeps++;
    beep();
  });
  handlers.picture = ofTheRun((run, m) => {
    picture.data.set(new Uint8Array(m.pixels));
    context.putImageData(picture, 0, 0);
    page.timings.pictures.push(performance.now());
  });
  handlers.title = ofTheRun((run, m) => {
    title = m.title;
    programTitle = true;
    atNextFrame();
  });
  handlers.prompt = ofTheRun(() => {
    page.prompts++;
    page.timings.prompts.push(performance.now());
    setStatus('waiting', 'status-waiting');
  });
  handlers['file-written'] = ofTheRun((run, m) => run.outputs.take(m.name, m.bytes, m.origin));
  handlers.report = ofTheRun((run, m) => takeReport(m.report, run));
  handlers.stderr = ofTheRun((run, m) => noteKind('stderr', addMessage('warning', () => m.line)));
  handlers['reports-hidden'] = ofTheRun((run, m) => moreOfKind(m.kind, m.count));
  handlers['file-done'] = ofTheRun((run, m) => {
    if (page.progress.phase === 'running')
      setProgress('running', Math.min(page.progress.done + m.count, run.matched), run.matched);
  });
  handlers.exit = ofTheRun((run, m) => runEnded(run, m.status));
  handlers.failed = ofTheRun((run, m) => failed(m.what));
  handlers.loaded = () => {
    page.programLoaded = true;
  };
  handlers['load-failed'] = (m) => pageNote('error', 'error-load', {what: m.what});

  // ------------------------------------------------------------ keys

  /* A key for the run (the worker keeps one typed before the program has
   * started until it has). */
  function pushKey(code) {
    if (!page.run)
      return;
    worker.postMessage({type: 'key', run: page.run.id, code});
    /* A prompt takes any key: it waits no more. */
    if (page.state === 'waiting')
      setStatus('running', 'status-running', {command: page.run.command});
  }
  page.pushKey = pushKey;

  const GOES_ON = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End',
                           'PageUp', 'PageDown', 'Insert', 'Delete']);

  /* The keys of the Linux window: ESC, Enter, Backspace, Tab and the
   * printable ASCII characters; the arrows, Home, End, PgUp, PgDn,
   * Insert, Delete and the F-keys go on. {code, keep}: keep when the
   * browser's own action of the key stays (the F-keys: F5 reloads);
   * null for a key the page leaves to the browser (with Ctrl, Alt or
   * Meta: reload, tabs, find). */
  function programKey(event) {
    if (event.ctrlKey || event.altKey || event.metaKey || event.isComposing)
      return null;
    switch (event.key) {
    case 'Escape': return {code: KEY_ESC};
    case 'Enter': return {code: 13};
    case 'Backspace': return {code: 8};
    case 'Tab': return {code: 9};
    default: break;
    }
    if (GOES_ON.has(event.key))
      return {code: KEY_OTHER};
    if (/^F([1-9]|1[0-9]|2[0-4])$/.test(event.key))
      return {code: KEY_OTHER, keep: true};
    if (event.key.length !== 1)
      return null;
    const code = event.key.charCodeAt(0);
    return code < 0x80 ? {code} : null;
  }

  /* A control that takes keys itself (a choice, a button, a link). */
  function takesKeys(target) {
    return target instanceof Element && target.closest('select, input, button, a, textarea') !== null;
  }

  for (const gesture of ['keydown', 'pointerdown', 'drop'])
    document.addEventListener(gesture, allowSound, {once: true});

  document.addEventListener('keydown', (event) => {
    if (!page.run || takesKeys(event.target))
      return;
    const key = programKey(event);
    if (!key)
      return;
    if (!key.keep)
      event.preventDefault();
    pushKey(key.code);
  });

  for (const button of keyButtons) {
    button.addEventListener('click', () => {
      pushKey(Number(button.dataset.key));
      button.blur();
    });
  }

  // ------------------------------------------------------------ files

  /* The drop being read, chosen from or run: a later drop replaces it at
   * once, also while it is still being read. */
  let offer = null; /* {drop, kind: 'pack' or 'pictures', ...} while an offer is open */

  function isCurrent(dropNumber) {
    return dropNumber === page.drops;
  }

  const isPack = (file) => /\.pac$/i.test(file.name);

  function be32(bytes, at) {
    return ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) |
            bytes[at + 3]) >>> 0;
  }

  /* The file a PNG file's origin chunk names, or null: its chunks before
   * the image data are looked at (where grelvo writes the chunk), at most
   * a few dozen of them, before its bytes go to the worker. */
  function originFile(bytes) {
    let at = 8;
    for (let chunks = 0; chunks < 64 && at + 12 <= bytes.length; chunks++) {
      const length = be32(bytes, at);
      const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
      if (type === 'IDAT' || type === 'IEND')
        break;
      const data = bytes.subarray(at + 8, Math.min(bytes.length, at + 8 + length));
      const keyword = ORIGIN_KEYWORD + '\0';
      const head = String.fromCharCode(...data.subarray(0, keyword.length));
      if (type === 'tEXt' && head === keyword) {
        /* The record's name comes second, after "format 1". */
        const text = String.fromCharCode(...data.subarray(keyword.length, keyword.length + 1024));
        const line = text.split('\n').find((l) => l.startsWith('file '));
        try {
          return line ? decodeURIComponent(line.slice(5)) : null;
        } catch (e) {
          return null;
        }
      }
      at += 12 + length;
    }
    return null;
  }

  /* The files' bytes, a few read at a time, each handed over to the
   * worker as soon as it is read (the worker keeps the drop for its runs;
   * the page keeps the names and sizes); it stops early once a later drop
   * has come. */
  async function readFiles(files, dropNumber) {
    const read = new Array(files.length);
    let next = 0;
    let done = 0;
    const reader = async () => {
      while (next < files.length && isCurrent(dropNumber)) {
        const i = next++;
        let bytes;
        try {
          bytes = new Uint8Array(await files[i].arrayBuffer());
        } catch (error) {
          throw new Error(files[i].name + ': ' + error.message);
        }
        if (!isCurrent(dropNumber))
          return;
        const origin = isPicture(files[i]) ? originFile(bytes) : null;
        read[i] = {name: files[i].name, size: bytes.length, origin};
        worker.postMessage({type: 'drop-file', drop: dropNumber, index: i,
                            name: files[i].name, bytes}, [bytes.buffer]);
        setProgress('reading', ++done, files.length);
      }
    };
    await Promise.all(Array.from({length: Math.min(READERS, files.length)}, reader));
    return read;
  }

  async function takeFiles(fileList) {
    const chosen = Array.from(fileList).filter((file) => file.name && !file.name.includes('/'));
    if (chosen.length === 0)
      return;
    const dropNumber = ++page.drops;
    page.timings.dropTaken = performance.now();
    closeOffers();
    againButton.disabled = true;
    setStatus('reading', 'status-reading');
    setProgress('reading', 0, chosen.length);
    let read;
    try {
      read = await readFiles(chosen, dropNumber);
    } catch (error) {
      if (!isCurrent(dropNumber))
        return;
      clearMessages();
      pageNote('error', 'error-stopped', {what: String(error.message || error)});
      setStatus('ended', 'status-stopped');
      setProgress(null, 0, 0);
      againButton.disabled = page.files.length === 0;
      return;
    }
    if (!isCurrent(dropNumber))
      return; /* a later drop has come: it wins */
    worker.postMessage({type: 'drop-complete', drop: dropNumber, count: read.length});
    page.files = read;
    page.filesDrop = dropNumber;
    page.mode = {pack: false, roundTrip: null};
    page.timings.filesRead = performance.now();
    if (read.some(isPicture))
      openPictureOffer(dropNumber);
    else
      offerPacksOrRun(dropNumber);
  }

  /* A drop with .pac files of other names and none named face.pac: the
   * page asks whether to read them as packs (--pack), which the program
   * otherwise reads only under that name. */
  function offerPacksOrRun(dropNumber) {
    const pacs = page.files.filter(isPack).map((f) => f.name);
    if (pacs.length === 0 || page.files.some((f) => f.name.toLowerCase() === PACK_NAME)) {
      startRun();
      return;
    }
    offer = {drop: dropNumber, kind: 'pack', pacs};
    packOffer.hidden = false;
    setStatus('choosing', 'status-choosing');
    setProgress(null, 0, 0);
    showOffers();
  }

  /* A drop with pictures: TIM files of them, or the file they came from
   * with them put back (the one their origin chunks name, when it is
   * among the files), or the files run as they are. */
  function openPictureOffer(dropNumber) {
    const pictures = page.files.filter(isPicture);
    const others = page.files.filter((f) => !isPicture(f)).map((f) => f.name);
    offer = {drop: dropNumber, kind: 'pictures', count: pictures.length};
    putBackFile.replaceChildren(...others.map((name) => new Option(name, name)));
    putBackRow.hidden = others.length === 0;
    const dropped = new Set(others);
    const named = new Map(); /* each file of the drop the pictures name: how many do */
    for (const picture of pictures)
      if (picture.origin !== null && dropped.has(picture.origin))
        named.set(picture.origin, (named.get(picture.origin) || 0) + 1);
    if (named.size)
      putBackFile.value = [...named].reduce((most, n) => (n[1] > most[1] ? n : most))[0];
    pictureOffer.hidden = false;
    setStatus('choosing', 'status-choosing-pictures');
    setProgress(null, 0, 0);
    showOffers();
  }

  function showOffers() {
    if (!offer)
      return;
    if (offer.kind === 'pack') {
      packOfferText.textContent = offer.pacs.length === 1
        ? say('pack-offer-one', {name: offer.pacs[0]})
        : say('pack-offer-many', {count: offer.pacs.length});
    } else {
      pictureOfferText.textContent = say('picture-offer', {count: offer.count});
    }
  }

  function closeOffers() {
    offer = null;
    packOffer.hidden = true;
    pictureOffer.hidden = true;
  }

  /* The offer that is open for the current drop, closed: its kind, or null. */
  function takeOffer() {
    if (!offer || !isCurrent(offer.drop))
      return null;
    const kind = offer.kind;
    closeOffers();
    return kind;
  }

  function answerPackOffer(asPacks) {
    if (takeOffer() !== 'pack')
      return;
    page.mode.pack = asPacks;
    startRun();
  }

  function answerPictureOffer(trip) {
    const dropNumber = offer && offer.drop;
    if (takeOffer() !== 'pictures')
      return;
    page.mode.roundTrip = trip;
    if (trip)
      startRun();
    else
      offerPacksOrRun(dropNumber);
  }

  byId('pack-yes').addEventListener('click', () => answerPackOffer(true));
  byId('pack-no').addEventListener('click', () => answerPackOffer(false));
  byId('to-tim').addEventListener('click', () => answerPictureOffer(
    {kind: 'to-tim', bpp: bppChoice.value}));
  byId('put-back').addEventListener('click', () => answerPictureOffer(
    {kind: 'put-back', file: putBackFile.value}));
  byId('pictures-no').addEventListener('click', () => answerPictureOffer(null));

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

  /* The chooser offers .tim and .pac files and pictures (.png), any file
   * when the images inside any file are to be found. */
  function applyScan() {
    if (scanChoice.checked)
      fileInput.removeAttribute('accept');
    else
      fileInput.accept = '.tim,.pac,.png';
    dropWords.dataset.text = scanChoice.checked ? 'drop-any' : 'drop';
    dropWords.textContent = say(dropWords.dataset.text);
    listChoice.disabled = !scanChoice.checked;
  }
  scanChoice.addEventListener('change', applyScan);

  /* Alpha is PNG's: with BMP files it is not chosen (--alpha without
   * --png is refused). */
  function applyFormat() {
    alphaChoice.disabled = formatChoice.value !== 'png';
  }
  formatChoice.addEventListener('change', applyFormat);

  // ------------------------------------------------------------ the screen

  /* The canvas drawn larger pixel for pixel; its height follows from its
   * width (page.css), which the page's width may bound. */
  function applyScale() {
    const scale = Number(scaleChoice.value) || 1;
    canvas.style.width = WIDTH * scale + 'px';
  }
  scaleChoice.addEventListener('change', applyScale);
  applyScale();

  // ------------------------------------------------------------ offline

  /* The service worker (sw.js) keeps the page's files under the page's
   * version: once it controls the page, the page loads without the
   * network. A new version waits until the user takes it. */
  let waitingVersion = null;

  function showOfflineState() {
    offlineState.textContent = waitingVersion ? say('update-ready')
      : page.offlineReady ? say('offline-ready') : '';
    updateButton.hidden = !waitingVersion;
  }

  function watchForUpdates(registration) {
    const offerUpdate = (worker) => {
      if (!navigator.serviceWorker.controller)
        return; /* the first version: nothing to replace */
      waitingVersion = worker;
      showOfflineState();
    };
    if (registration.waiting)
      offerUpdate(registration.waiting);
    registration.addEventListener('updatefound', () => {
      const worker = registration.installing;
      worker.addEventListener('statechange', () => {
        if (worker.state === 'installed')
          offerUpdate(worker);
      });
    });
  }

  if ('serviceWorker' in navigator) {
    const workers = navigator.serviceWorker;
    const controlled = () => {
      page.offlineReady = Boolean(workers.controller);
      showOfflineState();
    };
    let updating = false;
    workers.addEventListener('controllerchange', () => {
      controlled();
      if (updating)
        location.reload();
    });
    updateButton.addEventListener('click', () => {
      if (!waitingVersion)
        return;
      updating = true;
      waitingVersion.postMessage('take-over');
    });
    workers.register('sw.js').then(watchForUpdates).catch(() => {
      /* No offline copy (a file:// page, a private window): the page
       * still works with the network. */
    });
    controlled();
  }

  // ------------------------------------------------------------ start

  applyLanguage(preferredLanguage());
  applyScan();
  applyFormat();
  showKeys();
  context.fillStyle = '#000';
  context.fillRect(0, 0, WIDTH, HEIGHT);
})();
