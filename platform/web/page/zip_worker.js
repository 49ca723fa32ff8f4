/* One worker of the zip pool (page_zip.js): gives a file's bytes for a
 * zip entry, with the file's CRC and size: compressed with the zip
 * library's DEFLATE at level (1 to 9), or at level 0 as they are (a PNG
 * file, compressed already). */
'use strict';

importScripts('fflate.js');

function joined(parts) {
  if (parts.length === 1)
    return parts[0];
  const data = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    data.set(part, at);
    at += part.length;
  }
  return data;
}

self.onmessage = (event) => {
  const {bytes, level} = event.data;
  const parts = [];
  const entry = level > 0 ? new fflate.ZipDeflate('', {level}) : new fflate.ZipPassThrough('');
  entry.ondata = (error, chunk) => {
    if (error)
      throw error;
    parts.push(chunk);
  };
  entry.push(bytes, true);
  const data = parts.length ? joined(parts) : new Uint8Array(0);
  self.postMessage({crc: entry.crc, size: entry.size, data}, [data.buffer]);
};
