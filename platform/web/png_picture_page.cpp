/* png_picture_read in the page (roundtrip/png_picture.h): the file is read
 * here, as on Linux, and decoded by the page's PNG library in the
 * program's worker (Module.decodePicture, png_picture.js), which reads the
 * file's pixels, palette, transparency and origin chunk as the Linux
 * build's libspng does. */
#include "roundtrip/png_picture.h"

#include <emscripten.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

namespace {

/* What the decoding found, in sizes[]: */
enum { SIZE_WIDTH, SIZE_HEIGHT, SIZE_INDEXED, SIZE_PALETTE, SIZE_ORIGIN, SIZE_WHY, SIZES };

/* Decodes the file's bytes; the picture waits in the worker for
 * page_picture_take. */
EM_JS(void, page_picture_decode, (const unsigned char *bytes, double size, int *sizes), {
    let picture;
    try {
        picture = Module.decodePicture(HEAPU8.slice(bytes, bytes + size));
    } catch (error) {
        picture = {error: String(error && error.message || error)};
    }
    picture.why = new TextEncoder().encode(picture.error || "");
    Module.pictureDecoded = picture;
    const ok = !picture.error;
    HEAP32[(sizes >> 2) + 0] = ok ? picture.width : 0;
    HEAP32[(sizes >> 2) + 1] = ok ? picture.height : 0;
    HEAP32[(sizes >> 2) + 2] = ok && picture.indexed ? 1 : 0;
    HEAP32[(sizes >> 2) + 3] = ok && picture.indexed ? picture.palette.length / 4 : 0;
    HEAP32[(sizes >> 2) + 4] = ok ? picture.origin.length : 0;
    HEAP32[(sizes >> 2) + 5] = picture.why.length;
});

/* The decoded picture into the buffers its sizes asked for. */
EM_JS(void, page_picture_take, (unsigned char *pixels, unsigned char *palette,
                                unsigned char *origin, unsigned char *why), {
    const picture = Module.pictureDecoded;
    Module.pictureDecoded = null;
    HEAPU8.set(picture.why, why);
    if (picture.error)
        return;
    HEAPU8.set(picture.pixels, pixels);
    if (picture.indexed)
        HEAPU8.set(picture.palette, palette);
    HEAPU8.set(picture.origin, origin);
});

bool read_whole(const char *path, std::vector<unsigned char> *bytes, std::string *why)
{
    FILE *file = fopen(path, "rb");
    if (!file) {
        *why = strerror(errno);
        return false;
    }
    unsigned char block[1 << 16];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0)
        bytes->insert(bytes->end(), block, block + got);
    bool read = !ferror(file);
    if (!read)
        *why = strerror(errno);
    fclose(file);
    return read;
}

} // namespace

bool png_picture_read(const char *path, input_picture *out, std::string *why)
{
    *out = input_picture();
    out->path = path;
    std::vector<unsigned char> bytes;
    if (!read_whole(path, &bytes, why))
        return false;
    int sizes[SIZES];
    page_picture_decode(bytes.data(), (double)bytes.size(), sizes);
    std::vector<unsigned char> why_bytes((size_t)sizes[SIZE_WHY]);
    out->width = (uint32_t)sizes[SIZE_WIDTH];
    out->height = (uint32_t)sizes[SIZE_HEIGHT];
    out->indexed = sizes[SIZE_INDEXED] != 0;
    size_t count = (size_t)out->width * out->height;
    out->pixels.resize(out->indexed ? count : 4 * count);
    std::vector<unsigned char> palette(4 * (size_t)sizes[SIZE_PALETTE]);
    std::vector<unsigned char> origin((size_t)sizes[SIZE_ORIGIN]);
    page_picture_take(out->pixels.data(), palette.data(), origin.data(), why_bytes.data());
    if (!why_bytes.empty()) {
        why->assign(why_bytes.begin(), why_bytes.end());
        out->pixels.clear();
        return false;
    }
    for (size_t i = 0; i + 3 < palette.size(); i += 4)
        out->palette.push_back(
            picture_colour{palette[i], palette[i + 1], palette[i + 2], palette[i + 3]});
    out->origin.assign(origin.begin(), origin.end());
    return true;
}
