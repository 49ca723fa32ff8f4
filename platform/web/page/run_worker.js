/* The program's own thread: the page's worker that keeps the dropped files
 * and runs the program on them, so that nothing the program does (its
 * conversion, its file system's copies, a save of a very large image) can
 * hold the page's thread. The page (page.js) hands over the drops' bytes,
 * the runs and the keys; this worker sends back all the page shows of a
 * run: the console text, the pictures, the prompts, the reports, the files
 * written and its end.
 *
 * Each run is a fresh instance of the program (grelvo.js, its WebAssembly
 * compiled once): the files of the last drop go into its in-memory file
 * system as /in, the run is the program's own command line
 * ("grelvo [option] *.* /out", or the round trip's "grelvo --to-tim
 * PICTURE... /out"). The round trip reads its pictures through the PNG
 * library (png_picture.js, loaded for the first such run). */
'use strict';

importScripts('grelvo.js');

const IN_DIR = '/in';
const OUT_DIR = '/out';
const BEL = 7;
const WIDTH = 640;
const HEIGHT = 480;

let compiled = null;
let collecting = null; /* {drop, files} of the drop whose files arrive */
let dropRead = null;  /* {drop, files: [{name, bytes}]} of the last drop read */
let run = null;       /* the running instance and its run number */
let pictures = null;  /* the promise of png_picture.js */

function picturesModule() {
  if (!pictures) {
    pictures = import('./png_picture.js');
    pictures.catch(() => { pictures = null; });
  }
  return pictures;
}

/* What the worker sends waits in an outbox and leaves in batches: at the
 * end of each stretch of the run (when it gives way, a microtask) or once
 * BATCH_ITEMS wait. A run can report thousands of things a second (a file
 * of many small images, a flood of cut-short headers); one message each
 * would queue thousands of tasks on the page's thread ahead of
 * everything else it has to do. */
const BATCH_ITEMS = 500;
const outbox = [];
let outboxTransfer = [];
let flushQueued = false;
let batchesSent = 0;

function flushOutbox() {
  flushQueued = false;
  if (outbox.length === 0)
    return;
  const transfer = outboxTransfer;
  outboxTransfer = [];
  batchesSent++;
  self.postMessage({type: 'batch', messages: outbox.splice(0)}, transfer);
}

function post(message, transfer) {
  outbox.push(message);
  if (transfer)
    outboxTransfer.push(...transfer);
  if (outbox.length >= BATCH_ITEMS)
    flushOutbox();
  else if (!flushQueued) {
    flushQueued = true;
    queueMicrotask(flushOutbox);
  }
}

/* The file done since the last one sent joins it: the page counts them. */
function postFileDone(id) {
  const last = outbox[outbox.length - 1];
  if (last && last.type === 'file-done' && last.run === id)
    last.count++;
  else
    post({type: 'file-done', run: id, count: 1});
}

/* A run's reports of one kind after its first REPORTS_SHOWN_PER_KIND are
 * not sent one by one: the page hears how many more there are
 * ({type: 'reports-hidden', kind, count}, the count so far, sent at most
 * once a batch) and says so under the ones it shows. A save's note is
 * always sent (one a key press: it cannot flood), with its link. */
const REPORTS_SHOWN_PER_KIND = 100;

function reportsOf(id) {
  const shown = new Map();
  const hidden = new Map();
  const pending = new Map(); /* kind -> its last reports-hidden and its batch */
  return (kind, message) => {
    const count = shown.get(kind) || 0;
    if (kind === 'saved' || count < REPORTS_SHOWN_PER_KIND) {
      shown.set(kind, count + 1);
      post(message);
      return;
    }
    const more = (hidden.get(kind) || 0) + 1;
    hidden.set(kind, more);
    const waiting = pending.get(kind);
    if (waiting && waiting.batch === batchesSent) {
      waiting.update.count = more; /* still in the outbox */
      return;
    }
    const update = {type: 'reports-hidden', run: id, kind, count: more};
    const batch = batchesSent;
    post(update); /* which may send it at once, with a full outbox */
    pending.set(kind, {update, batch: batch === batchesSent ? batch : -1});
  };
}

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

/* A drop's files arrive one by one (the page reads them and hands their
 * bytes over), then the drop is complete and becomes the one the runs
 * read; a drop that a later one replaces before it is complete is
 * forgotten. */
function takeDropFile(message) {
  if (!collecting || collecting.drop !== message.drop) {
    if (collecting && collecting.drop > message.drop)
      return;
    collecting = {drop: message.drop, files: []};
  }
  collecting.files[message.index] = {name: message.name, bytes: message.bytes};
}

function completeDrop(message) {
  if (message.count === 0)
    collecting = {drop: message.drop, files: []};
  if (!collecting || collecting.drop !== message.drop)
    return;
  dropRead = collecting;
  collecting = null;
}

/* The console: standard output decoded as UTF-8 and sent a stretch at a
 * time, when the run gives way (or ends); the bells counted apart. */
function consoleOf(id) {
  const decoder = new TextDecoder('utf-8');
  const bytes = [];
  let queued = false;
  const flush = () => {
    queued = false;
    if (bytes.length === 0)
      return;
    const text = decoder.decode(new Uint8Array(bytes), {stream: true});
    bytes.length = 0;
    if (text)
      post({type: 'stdout', run: id, text});
  };
  const take = (byte) => {
    if (byte === BEL) {
      flush();
      post({type: 'bell', run: id});
      return;
    }
    bytes.push(byte);
    if (!queued) {
      queued = true;
      queueMicrotask(flush);
    }
  };
  return {take, flush};
}

function outputFiles(program) {
  return program.FS.readdir(OUT_DIR)
    .filter((name) => name !== '.' && name !== '..')
    .filter((name) => program.FS.isFile(program.FS.stat(OUT_DIR + '/' + name).mode))
    .sort();
}

function startRun(message) {
  if (!message.roundTrip) {
    runProgram(message, null);
    return;
  }
  picturesModule()
    .then((module) => runProgram(message, module.pictureOfPng))
    .catch((error) => post({type: 'failed', run: message.id, what: String(error)}));
}

function runProgram(message, decodePicture) {
  const {id, drop, machine, args} = message;
  if (!dropRead || dropRead.drop !== drop) {
    post({type: 'failed', run: id, what: 'the files of this drop are not at hand'});
    return;
  }
  const files = dropRead.files;
  const out = consoleOf(id);
  const report = reportsOf(id);
  const sent = new Set(); /* output files sent to the page */
  let earlyKeys = message.keys || [];
  let stderrLine = [];

  const sendFile = (program, name, origin) => {
    const bytes = program.FS.readFile(OUT_DIR + '/' + name);
    sent.add(name);
    post({type: 'file-written', run: id, name, bytes, origin}, [bytes.buffer]);
  };

  const program = {
    arguments: args,
    preRun: [() => {
      program.FS.mkdir(IN_DIR);
      program.FS.mkdir(OUT_DIR);
      /* The file system takes the dropped bytes as they are, without a
       * copy; the program only reads them. */
      for (const file of files)
        program.FS.writeFile(IN_DIR + '/' + file.name, file.bytes, {canOwn: true});
      program.FS.chdir(IN_DIR);
      program.ENV.GRELVO_MACHINE = machine;
    }],
    stdout: out.take,
    stderr: (byte) => {
      if (byte !== 10) {
        stderrLine.push(byte);
        return;
      }
      const line = new TextDecoder('utf-8').decode(new Uint8Array(stderrLine));
      stderrLine = [];
      report('stderr', {type: 'stderr', run: id, line});
    },
    instantiateWasm: (imports, receive) => {
      compileProgram()
        .then((module) => WebAssembly.instantiate(module, imports)
          .then((instance) => receive(instance, module)))
        .catch((error) => failed(String(error)));
      return {};
    },
    onPicture: (address) => {
      out.flush();
      const pixels = program.HEAPU8.slice(address, address + WIDTH * HEIGHT * 4);
      post({type: 'picture', run: id, pixels}, [pixels.buffer]);
    },
    onTitle: (title) => post({type: 'title', run: id, title}),
    onPrompt: () => {
      out.flush();
      post({type: 'prompt', run: id});
    },
    onFileWritten: (path, origin) => sendFile(program, path.slice(path.lastIndexOf('/') + 1),
                                              origin),
    decodePicture,
    onReport: (fields) => {
      out.flush();
      report(fields.kind, {type: 'report', run: id, report: fields});
    },
    onFileDone: () => postFileDone(id),
    onRuntimeInitialized: () => {
      for (const code of earlyKeys)
        program._web_push_key(code);
      earlyKeys = null;
    },
    onExit: (status) => {
      if (!run || run.id !== id)
        return;
      out.flush();
      /* Every file the run left in /out reaches the page: those it
       * reported complete have already. */
      for (const name of outputFiles(program))
        if (!sent.has(name))
          sendFile(program, name, '');
      run = null;
      post({type: 'exit', run: id, status});
    },
    onAbort: (what) => failed(String(what)),
    print: () => {},
    printErr: (text) => report('stderr', {type: 'stderr', run: id, line: text}),
  };

  function failed(what) {
    if (!run || run.id !== id)
      return;
    out.flush();
    run = null;
    post({type: 'failed', run: id, what});
  }

  run = {id, program, pushKey: (code) => {
    if (earlyKeys)
      earlyKeys.push(code);
    else
      program._web_push_key(code);
  }};
  createGrelvo(program).catch((error) => failed(String(error)));
}

self.onmessage = (event) => {
  const message = event.data;
  switch (message.type) {
  case 'drop-file':
    takeDropFile(message);
    break;
  case 'drop-complete':
    completeDrop(message);
    break;
  case 'run':
    startRun(message);
    break;
  case 'key':
    if (run && run.id === message.run)
      run.pushKey(message.code);
    break;
  default:
    break;
  }
};

compileProgram()
  .then(() => post({type: 'loaded'}))
  .catch((error) => post({type: 'load-failed', what: String(error)}));
