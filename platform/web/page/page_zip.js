/* The zip file of a converter run, made without holding the page: each
 * BMP file is compressed in one of a few workers (zip_worker.js, the zip
 * library's DEFLATE), as soon as the run has completed it, while the run
 * goes on; the zip library's Zip lays the compressed entries out in the
 * order they were added. The page's thread only hands bytes over and
 * collects the zip's chunks, a few megabytes at a time into Blobs, which
 * become the zip's Blob without being copied together again. */
'use strict';

(function () {
  const LEVEL = 6;
  const BLOB_BYTES = 4 << 20; /* chunks gathered into one Blob */
  /* A file this small is stored as it is, at once: compressing it would
   * save little and cost more than the rest of its way through the zip. */
  const STORED_BYTES = 4 << 10;
  const POOL_SIZE = Math.max(1, Math.min(2, (navigator.hardwareConcurrency || 2) - 1));

  const workers = [];
  const idle = [];
  const queue = [];     /* jobs waiting for a worker: {bytes, done} */
  const running = new Map(); /* worker -> its job */

  function failAll(error) {
    for (const job of queue.splice(0))
      job.done(error, null);
    for (const [worker, job] of running) {
      job.done(error, null);
      worker.terminate();
    }
    running.clear();
    workers.length = 0;
    idle.length = 0;
  }

  function newWorker() {
    const worker = new Worker('zip_worker.js');
    worker.onmessage = (event) => {
      const job = running.get(worker);
      running.delete(worker);
      idle.push(worker);
      job.done(null, event.data);
      next();
    };
    worker.onerror = (event) => {
      event.preventDefault();
      failAll(new Error(event.message || 'the zip worker failed'));
    };
    workers.push(worker);
    return worker;
  }

  function next() {
    while (queue.length > 0) {
      const worker = idle.pop() || (workers.length < POOL_SIZE ? newWorker() : null);
      if (!worker)
        return;
      const job = queue.shift();
      running.set(worker, job);
      worker.postMessage({bytes: job.bytes, level: LEVEL}, [job.bytes.buffer]);
      job.bytes = null;
    }
  }

  /* Compresses bytes (taken over: the caller must not use them again);
   * done(error, {crc, size, data}). */
  function deflate(bytes, done) {
    queue.push({bytes, done});
    next();
  }

  /* A zip file made entry by entry. add(name, bytes) takes bytes over;
   * finish() gives a promise of the zip's Blob once every entry is in;
   * onProgress(done, added) follows the entries compressed. */
  function start(onProgress) {
    const blobs = [];
    let chunks = [];
    let chunkBytes = 0;
    let added = 0;
    let compressed = 0;
    let failure = null;
    let settle = null;
    const zip = new fflate.Zip((error, chunk, final) => {
      if (error) {
        failure = failure || error;
        if (settle)
          settle();
        return;
      }
      chunks.push(chunk);
      chunkBytes += chunk.length;
      if (chunkBytes >= BLOB_BYTES || final) {
        blobs.push(new Blob(chunks));
        chunks = [];
        chunkBytes = 0;
      }
      if (final && settle)
        settle();
    });

    function add(name, bytes) {
      if (bytes.length < STORED_BYTES) {
        const entry = new fflate.ZipPassThrough(name);
        zip.add(entry);
        added++;
        entry.push(bytes, true);
        compressed++;
        onProgress(compressed, added);
        return;
      }
      /* An entry whose data are already DEFLATE's: the pass-through file
       * of the zip library, told so, gets them whole with their CRC and
       * size once a worker has compressed them. */
      const entry = new fflate.ZipPassThrough(name);
      entry.compression = 8;
      zip.add(entry);
      added++;
      onProgress(compressed, added);
      deflate(bytes, (error, result) => {
        if (error) {
          failure = failure || error;
          if (settle)
            settle();
          return;
        }
        entry.crc = result.crc;
        entry.size = result.size;
        entry.ondata(null, result.data, true);
        compressed++;
        onProgress(compressed, added);
      });
    }

    function finish() {
      return new Promise((resolve, reject) => {
        settle = () => {
          settle = null;
          if (failure)
            reject(failure);
          else
            resolve(new Blob(blobs, {type: 'application/zip'}));
          blobs.length = 0;
          chunks = [];
        };
        if (failure)
          settle();
        else
          zip.end();
      });
    }

    return {add, finish, entries: () => added};
  }

  window.grelvoZip = {start};
})();
