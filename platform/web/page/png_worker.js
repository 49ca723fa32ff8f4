/* One worker of the PNG pool (page_outputs.js), an ES module: makes the
 * PNG file of the pixels of a BMP file the program wrote (png.js), with
 * its alpha and its origin chunk, off the page's thread: a large image
 * takes seconds and a few times its size in memory there. Takes {bmp,
 * alpha, origin}; answers {png}, or {error} for a BMP file that has no
 * PNG form. */
import { pngFromBmp } from './png.js';

self.onmessage = (event) => {
  let png;
  try {
    const {bmp, alpha, origin} = event.data;
    png = pngFromBmp(bmp, alpha, origin);
  } catch (error) {
    self.postMessage({error: String(error && error.message || error)});
    return;
  }
  self.postMessage({png}, [png.buffer]);
};
