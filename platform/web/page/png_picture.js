/* Pictures for the round trip (grelvo --to-tim and --put-back in the
 * page), read from PNG files by the npm library fast-png in the program's
 * worker (run_worker.js), as the Linux build reads them through libspng
 * (roundtrip/png_picture.h): an indexed file keeps its indices, one a
 * pixel, and its whole palette with each entry's alpha from its tRNS chunk
 * (255 where it has none); any other becomes 8-bit red, green, blue and
 * alpha, a sample of 16 bits by its high byte and one of fewer than 8 bits
 * scaled to 255 as the bits repeat (4 bits: times 17), a pixel equal to a
 * tRNS chunk's colour transparent. The text of the origin chunk (a tEXt
 * chunk of the keyword grelvo-origin) comes along, as bytes.
 *
 * The library decodes interlaced files of 8 bits a sample and more
 * only: an interlaced file of fewer is refused, with the way out. */
import { decode } from './fast-png/index.js';

const ORIGIN_KEYWORD = 'grelvo-origin';
const LIMIT = 4096;      /* the reader takes no larger side at all, */
const WIDTH_MAX = 4096;  /* and a TIM image holds no more pixels a row */
const HEIGHT_MAX = 512;  /* or rows than these */
const INDEXED = 3;
const ADAM7 = 1;

const notRead = (what) => ({error: 'not a PNG file grelvo reads (' + what + ')'});

function be32(bytes, at) {
  return ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
}

/* The header's fields, when the file begins with one: null otherwise (the
 * library then says what is wrong). */
function header(bytes) {
  if (bytes.length < 33 || String.fromCharCode(...bytes.subarray(12, 16)) !== 'IHDR')
    return null;
  return {width: be32(bytes, 16), height: be32(bytes, 20), depth: bytes[24], type: bytes[25],
          interlace: bytes[28]};
}

function refusal(h) {
  if (h.width > LIMIT)
    return notRead('image width exceeds user limit');
  if (h.height > LIMIT)
    return notRead('image height exceeds user limit');
  if (h.width > WIDTH_MAX || h.height > HEIGHT_MAX) {
    return {error: h.width + 'x' + h.height + ' pixels: a TIM image holds at most ' +
      WIDTH_MAX + ' pixels a row and ' + HEIGHT_MAX + ' rows'};
  }
  if (h.interlace === ADAM7 && h.depth < 8) {
    return {error: 'an interlaced PNG file of ' + h.depth + ' bits a sample, which the ' +
      "page's PNG library does not read: save it without interlacing (or use grelvo on Linux)"};
  }
  return null;
}

/* Sample i of a row of packed samples of depth bits (fewer than 8). */
function packed(row, i, depth) {
  const bit = i * depth;
  return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
}

/* The samples of the decoded data, one a channel a pixel, unpacked. */
function samples(png) {
  const {width, height, depth, channels, data} = png;
  if (depth >= 8)
    return data;
  const rowBytes = Math.ceil(width * channels * depth / 8);
  const out = new Uint8Array(width * height * channels);
  for (let y = 0; y < height; y++) {
    const row = data.subarray(y * rowBytes, (y + 1) * rowBytes);
    for (let i = 0; i < width * channels; i++)
      out[y * width * channels + i] = packed(row, i, depth);
  }
  return out;
}

function indexedPicture(png, h) {
  const pixels = h.depth === 8 ? Uint8Array.from(png.data) : samples(png);
  const entries = png.palette || [];
  const palette = new Uint8Array(4 * entries.length);
  entries.forEach((entry, i) => {
    palette.set([entry[0], entry[1], entry[2], entry.length > 3 ? entry[3] : 255], 4 * i);
  });
  return {indexed: true, pixels, palette};
}

function rgbaPicture(png) {
  const {width, height, depth, channels} = png;
  const values = samples(png);
  const to8 = depth === 16 ? (v) => v >> 8 : depth === 8 ? (v) => v
    : (v) => v * (255 / ((1 << depth) - 1));
  const key = png.transparency && png.transparency.length ? png.transparency : null;
  const colour = channels >= 3;
  const pixels = new Uint8Array(4 * width * height);
  for (let p = 0; p < width * height; p++) {
    const at = p * channels;
    const red = values[at];
    const green = colour ? values[at + 1] : red;
    const blue = colour ? values[at + 2] : red;
    let alpha = channels === 2 || channels === 4 ? to8(values[at + channels - 1]) : 255;
    if (key && red === key[0] && (!colour || (green === key[1] && blue === key[2])))
      alpha = 0;
    pixels.set([to8(red), to8(green), to8(blue), alpha], 4 * p);
  }
  return {indexed: false, pixels};
}

/* {width, height, indexed, pixels, palette (red, green, blue, alpha a
 * entry), origin (bytes)}, or {error} with what is wrong. */
export function pictureOfPng(bytes) {
  const h = header(bytes);
  const refused = h && refusal(h);
  if (refused)
    return refused;
  let png;
  try {
    png = decode(bytes, {checkCrc: true});
  } catch (error) {
    return notRead(String(error && error.message || error));
  }
  if (!h)
    return notRead('its first chunk is not IHDR');
  const picture = h.type === INDEXED ? indexedPicture(png, h) : rgbaPicture(png);
  const text = png.text && Object.prototype.hasOwnProperty.call(png.text, ORIGIN_KEYWORD)
    ? png.text[ORIGIN_KEYWORD] : '';
  picture.origin = Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xFF);
  picture.width = png.width;
  picture.height = png.height;
  return picture;
}
