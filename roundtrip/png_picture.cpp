/*
 * Decodes a PNG file with libspng into an input_picture. png_picture_read sets the library's
 * limits, checks the size in the header and then decodes one of two ways: indexed files keep their
 * indices and take colours and alpha from read_palette, all others become RGBA bytes. spng_closer
 * releases the context and the file on each way out. An error code from the header, the decoding
 * or the palette is put into words by failed, but an origin text that is absent or unreadable
 * fails nothing.
 */
#include "roundtrip/png_picture.h"

#include "roundtrip/origin_record.h"

#include <spng.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace {

/* Chunks as large as an origin record can be, and no more in all than a
 * few of them: a file cannot make the reader hold gigabytes. */
const size_t chunk_limit = 16u << 20, chunk_cache_limit = 64u << 20;

struct spng_closer {
    spng_ctx *ctx;
    FILE *file;
    ~spng_closer()
    {
        spng_ctx_free(ctx);
        if (file)
            fclose(file);
    }
};

bool failed(int code, std::string *why)
{
    *why = std::string("not a PNG file grelvo reads (") + spng_strerror(code) + ")";
    return false;
}

/* Packed indices of bit depth bits into one byte a pixel. */
void unpack_indices(const std::vector<unsigned char> &packed, unsigned bits, input_picture *out)
{
    // Each row starts on a byte of its own: 5 pixels at 4 bits take (20 + 7) / 8 = 3 bytes, the
    // last half byte unused.
    size_t row_bytes = ((size_t)out->width * bits + 7) / 8;
    out->pixels.resize((size_t)out->width * out->height);
    for (uint32_t y = 0; y < out->height; y++) {
        const unsigned char *row = &packed[y * row_bytes];
        unsigned char *to = &out->pixels[(size_t)y * out->width];
        for (uint32_t x = 0; x < out->width; x++) {
            size_t bit = (size_t)x * bits;
            // The leftmost pixel sits in the highest bits: at 2 bits, x = 5 starts at bit 10, so
            // byte 1 is shifted by 8 - 2 - 2 = 4 and masked with 3.
            unsigned shift = 8 - bits - (unsigned)(bit % 8);
            to[x] = (unsigned char)((row[bit / 8] >> shift) & ((1u << bits) - 1));
        }
    }
}

bool read_palette(spng_ctx *ctx, input_picture *out, std::string *why)
{
    struct spng_plte plte;
    int result = spng_get_plte(ctx, &plte);
    if (result != 0)
        return failed(result, why);
    out->palette.resize(plte.n_entries);
    for (uint32_t i = 0; i < plte.n_entries; i++)
        out->palette[i] = picture_colour{plte.entries[i].red, plte.entries[i].green,
                                         plte.entries[i].blue, 255};
    struct spng_trns trns;
    // Transparency is optional and may cover fewer entries than the palette; the colours it leaves
    // out keep alpha 255.
    if (spng_get_trns(ctx, &trns) == 0)
        for (uint32_t i = 0; i < trns.n_type3_entries && i < plte.n_entries; i++)
            out->palette[i].alpha = trns.type3_alpha[i];
    return true;
}

// Asks first for the count, then for the texts. The first one under ORIGIN_KEYWORD wins, and its
// bytes are copied because out outlives the context.
void read_origin(spng_ctx *ctx, input_picture *out)
{
    uint32_t count = 0;
    if (spng_get_text(ctx, nullptr, &count) != 0 || count == 0)
        return;
    std::vector<struct spng_text> texts(count);
    if (spng_get_text(ctx, texts.data(), &count) != 0)
        return;
    for (const struct spng_text &text : texts)
        if (strcmp(text.keyword, ORIGIN_KEYWORD) == 0) {
            out->origin.assign(text.text, text.length);
            return;
        }
}

} // namespace

bool png_picture_read(const char *path, input_picture *out, std::string *why)
{
    *out = input_picture();
    out->path = path;
    // Braces evaluate in order, so fopen runs last and errno below is its own.
    spng_closer png = {spng_ctx_new(0), fopen(path, "rb")};
    if (!png.file) {
        *why = strerror(errno);
        return false;
    }
    if (!png.ctx) {
        *why = strerror(ENOMEM);
        return false;
    }
    // The height limit is the width's 4096, so a picture of 600 rows gets past the library to the
    // clearer refusal below.
    spng_set_image_limits(png.ctx, PICTURE_WIDTH_MAX, PICTURE_WIDTH_MAX);
    spng_set_chunk_limits(png.ctx, chunk_limit, chunk_cache_limit);
    int result = spng_set_png_file(png.ctx, png.file);
    struct spng_ihdr ihdr;
    if (result == 0)
        result = spng_get_ihdr(png.ctx, &ihdr);
    if (result != 0)
        return failed(result, why);
    if (ihdr.width > PICTURE_WIDTH_MAX || ihdr.height > PICTURE_HEIGHT_MAX) {
        char text[160];
        snprintf(text, sizeof text,
                 "%ux%u pixels: a TIM image holds at most %d pixels a row and %d rows",
                 ihdr.width, ihdr.height, PICTURE_WIDTH_MAX, PICTURE_HEIGHT_MAX);
        *why = text;
        return false;
    }
    out->width = ihdr.width;
    out->height = ihdr.height;
    out->indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    int format = out->indexed ? SPNG_FMT_PNG : SPNG_FMT_RGBA8;
    size_t size;
    result = spng_decoded_image_size(png.ctx, format, &size);
    std::vector<unsigned char> decoded;
    if (result == 0) {
        decoded.resize(size);
        result = spng_decode_image(png.ctx, decoded.data(), size, format,
                                   out->indexed ? 0 : SPNG_DECODE_TRNS);
    }
    if (result != 0)
        return failed(result, why);
    if (out->indexed) {
        if (!read_palette(png.ctx, out, why))
            return false;
        unpack_indices(decoded, ihdr.bit_depth, out);
    } else {
        out->pixels.swap(decoded);
    }
    read_origin(png.ctx, out);
    return true;
}
