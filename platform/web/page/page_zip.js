/* The zip file of a converter run, made without holding the page: each
 * file is compressed (a BMP file) or has its CRC taken (a PNG file, which
 * is stored as it is) in one of a few workers (zip_worker.js, the zip
 * library's DEFLATE), as soon as the run has completed it, while the run
 * goes on; the zip library's Zip lays the entries out in the order they
 * were added. The page's thread only hands bytes over and collects the
 * zip's chunks, a few megabytes at a time into Blobs, which become the
 * zip's Blob without being copied together again. Small chunks (the
 * headers, the files stored as they are) are first copied together into
 * a part of their own: a Blob of tens of thousands of pieces takes the
 * page's thread a tenth of a second to make. */
'use strict';

(function () {
  const LEVEL = 6;
  const BLOB_BYTES = 4 << 20; /* chunks gathered into one Blob */
  const PART_BYTES = 256 << 10; /* small chunks copied together */
  /* A file this small is stored as it is, at once: compressing it would
   * save little and cost more than the rest of its way through the zip. */
  const STORED_BYTES = 4 << 10;

  let pool = null;
  const workers = () => pool || (pool = window.grelvoWorkers.start(
    'zip_worker.js', window.grelvoWorkers.poolSize()));

  /* A zip file made entry by entry. add(name, bytes, stored) takes bytes
   * over (stored: they are kept as they are, compressed already);
   * finish() gives a promise of the zip's Blob once every entry is in;
   * onProgress(done, added) follows the entries compressed. */
  function start(onProgress) {
    const blobs = [];
    let chunks = [];
    let chunkBytes = 0;
    let part = null;
    let partBytes = 0;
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
      keep(chunk);
      if (chunkBytes >= BLOB_BYTES || final) {
        endPart();
        blobs.push(new Blob(chunks));
        chunks = [];
        chunkBytes = 0;
      }
      if (final && settle)
        settle();
    });

    function endPart() {
      if (partBytes > 0)
        chunks.push(part.subarray(0, partBytes));
      part = null;
      partBytes = 0;
    }

    function keep(chunk) {
      chunkBytes += chunk.length;
      if (chunk.length >= PART_BYTES / 4) {
        endPart();
        chunks.push(chunk);
        return;
      }
      if (part && partBytes + chunk.length > PART_BYTES)
        endPart();
      part = part || new Uint8Array(PART_BYTES);
      part.set(chunk, partBytes);
      partBytes += chunk.length;
    }

    function add(name, bytes, stored) {
      const entry = new fflate.ZipPassThrough(name);
      if (bytes.length < STORED_BYTES) {
        zip.add(entry);
        added++;
        entry.push(bytes, true);
        compressed++;
        onProgress(compressed, added);
        return;
      }
      /* An entry whose data a worker gives whole, with their CRC and
       * size: the pass-through file of the zip library, told how they
       * are compressed. */
      entry.compression = stored ? 0 : 8;
      zip.add(entry);
      added++;
      onProgress(compressed, added);
      workers().run({bytes, level: stored ? 0 : LEVEL}, [bytes.buffer]).then((result) => {
        entry.crc = result.crc;
        entry.size = result.size;
        entry.ondata(null, result.data, true);
        compressed++;
        onProgress(compressed, added);
      }, (error) => {
        failure = failure || error;
        if (settle)
          settle();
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
          part = null;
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
