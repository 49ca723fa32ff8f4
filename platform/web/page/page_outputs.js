/* The files a run writes, on their way to the user: each BMP file the
 * program completes is made ready as it arrives (with the choice PNG, its
 * PNG file, made in a worker: png_worker.js) and handed on in the order
 * the run wrote it, to the run's zip or as a download, so that the zip
 * lays its entries out in the run's order whichever PNG file is ready
 * first. The round trip's files (TIM images, a patched file) go on as
 * they are. The page's thread only hands the bytes on. */
'use strict';

(function () {
  let pool = null;
  const workers = () => pool || (pool = window.grelvoWorkers.start(
    'png_worker.js', window.grelvoWorkers.poolSize(), {type: 'module'}));

  /* The name a file the program wrote (a BMP file) is offered under. */
  function offeredName(format, name) {
    return format === 'png' ? name.replace(/\.bmp$/, '.png') : name;
  }

  const TYPES = {bmp: 'image/bmp', file: 'application/octet-stream'};

  /* The files of a run in format ('bmp', 'png', or 'file' for the round
   * trip's), the PNG files with alpha when alpha: take(name, bytes,
   * origin) takes each file the run wrote (its bytes over; origin, the
   * text of its origin record, for its PNG file); deliver(file) gets each
   * file as it is offered, in the run's order ({name, bytes, type,
   * stored}: stored when its bytes are compressed already); failed(name,
   * error) one that could not be made. done() is a promise of the moment
   * every file taken so far has been handed on; count() the files
   * taken. */
  function start(format, alpha, deliver, failed) {
    let chain = Promise.resolve();
    let waiting = 0; /* files taken and not yet handed on */
    let taken = 0;

    function handOn(name, made) {
      try {
        deliver(made);
      } catch (error) {
        failed(name, error);
      }
    }

    function take(name, bytes, origin) {
      taken++;
      const asItIs = {name, bytes, type: TYPES[format], stored: false};
      if (format !== 'png' && waiting === 0) {
        handOn(name, asItIs);
        return;
      }
      const ready = format !== 'png'
        ? Promise.resolve(asItIs)
        : workers().run({bmp: bytes, alpha, origin}, [bytes.buffer]).then((answer) => ({
          name: offeredName(format, name), bytes: answer.png, type: 'image/png', stored: true}));
      waiting++;
      chain = chain
        .then(() => ready)
        .then((made) => handOn(name, made), (error) => failed(name, error))
        .then(() => { waiting--; });
    }

    return {take, done: () => chain, count: () => taken};
  }

  window.grelvoOutputs = {start, offeredName};
})();
