/* One worker of the zip pool (page_zip.js): compresses a file's bytes
 * with the zip library's DEFLATE for a zip entry and gives back the
 * compressed bytes with the file's CRC and size. */
'use strict';

importScripts('fflate.js');

self.onmessage = (event) => {
  const {bytes, level} = event.data;
  const parts = [];
  const entry = new fflate.ZipDeflate('', {level});
  entry.ondata = (error, chunk) => {
    if (error)
      throw error;
    parts.push(chunk);
  };
  entry.push(bytes, true);
  let data = parts[0] || new Uint8Array(0);
  if (parts.length > 1) {
    data = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
    let at = 0;
    for (const part of parts) {
      data.set(part, at);
      at += part.length;
    }
  }
  self.postMessage({crc: entry.crc, size: entry.size, data}, [data.buffer]);
};
