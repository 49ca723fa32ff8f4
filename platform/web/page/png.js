/* PNG files for the page's choice "PNG": each BMP file the program
 * writes becomes a PNG file with the same pixels, through the npm library
 * fast-png (with the zip library's deflate), in the PNG worker
 * (png_worker.js). 4-bit and 8-bit BMP files
 * become indexed PNG files with their colour table as the palette (16
 * entries at bit depth 4, 256 at bit depth 8), 24-bit ones RGB files, as
 * grelvo --png makes them on Linux. The BMP files are the program's own
 * (image/bmp_writer.h): bottom row first, rows padded to 4 bytes. */
import { encode } from './fast-png/index.js';

function le16(bytes, at) {
  return bytes[at] | bytes[at + 1] << 8;
}

function le32(bytes, at) {
  return (le16(bytes, at) | le16(bytes, at + 2) << 16) >>> 0;
}

export function pngFromBmp(bmp) {
  if (bmp.length < 54 || bmp[0] !== 0x42 || bmp[1] !== 0x4D)
    throw new Error('not a BMP file');
  const width = le32(bmp, 18) | 0;
  const height = le32(bmp, 22) | 0;
  const bits = le16(bmp, 28);
  const data = le32(bmp, 10);
  if (width <= 0 || height <= 0 || ![4, 8, 24].includes(bits))
    throw new Error('a BMP file PNG has no form for');
  const rowLength = Math.ceil(width * bits / 32) * 4;
  const pngRow = Math.ceil(width * bits / 8);
  const pixels = new Uint8Array(pngRow * height);
  for (let y = 0; y < height; y++) {
    const from = data + (height - 1 - y) * rowLength;
    const row = bmp.subarray(from, from + pngRow);
    if (bits !== 24) {
      pixels.set(row, y * pngRow);
      continue;
    }
    for (let x = 0; x < width; x++) { /* blue, green, red to red, green, blue */
      pixels[y * pngRow + 3 * x] = row[3 * x + 2];
      pixels[y * pngRow + 3 * x + 1] = row[3 * x + 1];
      pixels[y * pngRow + 3 * x + 2] = row[3 * x];
    }
  }
  if (bits === 24)
    return encode({width, height, data: pixels, depth: 8, channels: 3});
  const palette = [];
  for (let i = 0; i < (1 << bits); i++)
    palette.push([bmp[54 + 4 * i + 2], bmp[54 + 4 * i + 1], bmp[54 + 4 * i]]);
  return encode({width, height, data: pixels, depth: bits, channels: 1, palette});
}
