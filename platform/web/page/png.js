/* PNG files for the page's choice "PNG": each BMP file the program
 * writes (grelvo --png in the page) becomes a PNG file with the same
 * pixels, through the npm library fast-png (with the zip library's
 * deflate), in the PNG worker (png_worker.js), as grelvo --png makes them
 * on Linux (platform/host/png_output.h): 4-bit and 8-bit BMP files become
 * indexed PNG files with their colour table as the palette (16 entries at
 * bit depth 4, 256 at bit depth 8), 24-bit ones RGB files. Where the BMP
 * files carry alpha (the page gave --alpha black or stp), an indexed file
 * gets it in a tRNS chunk, up to its last entry that is not opaque, and a
 * 32-bit BMP file becomes an RGBA file when one of its pixels is not
 * opaque, an RGB file otherwise. The record of where the image came from
 * is a tEXt chunk of the keyword grelvo-origin. The chunks stand in the
 * Linux build's order: IHDR, PLTE, tRNS, tEXt, IDAT, IEND.
 *
 * The BMP files are the program's own (image/bmp_writer.h): bottom row
 * first, rows padded to 4 bytes. */
import { encode } from './fast-png/index.js';
import { writeCrc } from './fast-png/helpers/crc.js';
import { IOBuffer } from './iobuffer/iobuffer.js';

const ORIGIN_KEYWORD = 'grelvo-origin';

function le16(bytes, at) {
  return bytes[at] | bytes[at + 1] << 8;
}

function le32(bytes, at) {
  return (le16(bytes, at) | le16(bytes, at + 2) << 16) >>> 0;
}

function be32(bytes, at) {
  return ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
}

/* One chunk, its length, type, data and CRC. */
function chunk(type, data) {
  const out = new IOBuffer(12 + data.length).setBigEndian();
  out.writeUint32(data.length);
  out.writeChars(type);
  out.writeBytes(data);
  writeCrc(out, 4 + data.length);
  return out.toArray();
}

/* The PNG file fast-png made, with chunks put in before its first IDAT. */
function withChunks(png, chunks) {
  if (chunks.length === 0)
    return png;
  let at = 8;
  while (String.fromCharCode(...png.subarray(at + 4, at + 8)) !== 'IDAT')
    at += 12 + be32(png, at);
  const added = chunks.reduce((sum, c) => sum + c.length, 0);
  const out = new Uint8Array(png.length + added);
  out.set(png.subarray(0, at));
  let to = at;
  for (const c of chunks) {
    out.set(c, to);
    to += c.length;
  }
  out.set(png.subarray(at), to);
  return out;
}

/* The alpha of an indexed file's palette: up to its last entry that is
 * not opaque, nothing when every one is. */
function transparency(bmp, entries) {
  let last = 0;
  for (let i = 0; i < entries; i++)
    if (bmp[54 + 4 * i + 3] !== 255)
      last = i + 1;
  return last ? [chunk('tRNS', Uint8Array.from({length: last}, (_, i) => bmp[57 + 4 * i]))] : [];
}

/* The BMP rows as PNG rows: the palette images' bytes as they are (two
 * pixels a byte, the left one high, as PNG has them too); red, green,
 * blue (and alpha) from blue, green, red (and alpha). */
function pngRows(bmp, width, height, bits, channels) {
  const data = le32(bmp, 10);
  const rowLength = Math.ceil(width * bits / 32) * 4;
  const pngRow = bits < 24 ? Math.ceil(width * bits / 8) : width * channels;
  const step = bits / 8;
  const pixels = new Uint8Array(pngRow * height);
  for (let y = 0; y < height; y++) {
    const from = data + (height - 1 - y) * rowLength;
    if (bits < 24) {
      pixels.set(bmp.subarray(from, from + pngRow), y * pngRow);
      continue;
    }
    for (let x = 0, to = y * pngRow; x < width; x++, to += channels) {
      const pixel = from + step * x;
      pixels[to] = bmp[pixel + 2];
      pixels[to + 1] = bmp[pixel + 1];
      pixels[to + 2] = bmp[pixel];
      if (channels === 4)
        pixels[to + 3] = bmp[pixel + 3];
    }
  }
  return pixels;
}

/* Whether a 32-bit BMP file has a pixel that is not opaque. */
function anyNotOpaque(bmp, width, height) {
  const data = le32(bmp, 10);
  for (let at = data + 3; at < data + 4 * width * height; at += 4)
    if (bmp[at] !== 255)
      return true;
  return false;
}

/* bmp's PNG file; alpha: the BMP file's fourth bytes are alpha; origin:
 * the text of the origin chunk ("" for none). */
export function pngFromBmp(bmp, alpha = false, origin = '') {
  if (bmp.length < 54 || bmp[0] !== 0x42 || bmp[1] !== 0x4D)
    throw new Error('not a BMP file');
  const width = le32(bmp, 18) | 0;
  const height = le32(bmp, 22) | 0;
  const bits = le16(bmp, 28);
  if (width <= 0 || height <= 0 || ![4, 8, 24, 32].includes(bits))
    throw new Error('a BMP file PNG has no form for');
  const chunks = [];
  let png;
  if (bits >= 24) {
    const channels = bits === 32 && alpha && anyNotOpaque(bmp, width, height) ? 4 : 3;
    png = encode({width, height, data: pngRows(bmp, width, height, bits, channels), depth: 8,
                  channels});
  } else {
    const entries = 1 << bits;
    const palette = Array.from({length: entries},
                               (_, i) => [bmp[56 + 4 * i], bmp[55 + 4 * i], bmp[54 + 4 * i]]);
    png = encode({width, height, data: pngRows(bmp, width, height, bits, 1), depth: bits,
                  channels: 1, palette});
    if (alpha)
      chunks.push(...transparency(bmp, entries));
  }
  if (origin) {
    const text = new Uint8Array(ORIGIN_KEYWORD.length + 1 + origin.length);
    text.set(Uint8Array.from(ORIGIN_KEYWORD + '\0' + origin, (c) => c.charCodeAt(0) & 0xFF));
    chunks.push(chunk('tEXt', text));
  }
  return withChunks(png, chunks);
}
