#include "platform/host/png_output.h"

#include "roundtrip/origin_record.h"

#include <spng.h>

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <vector>

namespace {

enum { BMP_HEADER_SIZE = 54 };

uint32_t le32(const unsigned char *at)
{
    return at[0] | at[1] << 8 | at[2] << 16 | (uint32_t)at[3] << 24;
}

unsigned le16(const unsigned char *at)
{
    return at[0] | at[1] << 8;
}

/* Whether the BMP files carry alpha in their fourth bytes. */
bool alpha_taken = false;

/* The fields of a BMP file as the core writes it (image/bmp_writer.h). */
struct bmp_layout {
    uint32_t width;
    uint32_t height;
    unsigned bits;       /* 4, 8, 24 or 32 */
    size_t data;         /* the first byte of the bottom row */
    size_t row_length;   /* with its padding to 4 bytes */
    unsigned colours;    /* entries of the colour table at 54: 16, 256 or 0 */
};

bool read_layout(const unsigned char *file, size_t size, bmp_layout *bmp)
{
    if (size < BMP_HEADER_SIZE || file[0] != 'B' || file[1] != 'M' ||
        le32(file + 14) != 40 || le16(file + 26) != 1 || le32(file + 30) != 0)
        return false;
    int32_t width = (int32_t)le32(file + 18), height = (int32_t)le32(file + 22);
    bmp->bits = le16(file + 28);
    if (width <= 0 || height <= 0 ||
        (bmp->bits != 4 && bmp->bits != 8 && bmp->bits != 24 && bmp->bits != 32))
        return false;
    bmp->width = (uint32_t)width;
    bmp->height = (uint32_t)height;
    bmp->colours = bmp->bits >= 24 ? 0 : 1u << bmp->bits;
    bmp->data = le32(file + 10);
    bmp->row_length = ((size_t)bmp->width * bmp->bits + 31) / 32 * 4;
    return bmp->data >= BMP_HEADER_SIZE + 4u * bmp->colours &&
           bmp->data + bmp->row_length * bmp->height <= size;
}

/* The first byte of row y (from the top) of the BMP file. */
const unsigned char *bmp_row(const unsigned char *file, const bmp_layout &bmp, uint32_t y)
{
    return file + bmp.data + (size_t)(bmp.height - 1 - y) * bmp.row_length;
}

/* Whether a 32-bit BMP file has a pixel that is not opaque: only then is
 * its PNG file RGBA. */
bool any_pixel_not_opaque(const unsigned char *file, const bmp_layout &bmp)
{
    for (uint32_t y = 0; y < bmp.height; y++) {
        const unsigned char *row = bmp_row(file, bmp, y);
        for (uint32_t x = 0; x < bmp.width; x++)
            if (row[4 * x + 3] != 255)
                return true;
    }
    return false;
}

/* Row y of the image as PNG stores it: the BMP's own bytes for palette
 * images (two pixels a byte, the left one high, as PNG has them too); red,
 * green, blue, and alpha where the PNG file has it, for the others, whose
 * BMP pixels are blue, green, red and (at 32 bits) alpha. */
const unsigned char *png_row(const unsigned char *file, const bmp_layout &bmp, uint32_t y,
                             unsigned png_channels, std::vector<unsigned char> &out)
{
    const unsigned char *row = bmp_row(file, bmp, y);
    if (bmp.bits < 24)
        return row;
    unsigned bmp_channels = bmp.bits / 8;
    for (uint32_t x = 0; x < bmp.width; x++) {
        const unsigned char *pixel = row + bmp_channels * x;
        unsigned char *to = out.data() + png_channels * x;
        to[0] = pixel[2];
        to[1] = pixel[1];
        to[2] = pixel[0];
        if (png_channels == 4)
            to[3] = pixel[3];
    }
    return out.data();
}

/* The palette of an indexed PNG file, and its alpha where the BMP file
 * carries one: a tRNS chunk up to the last entry that is not opaque, none
 * when every entry is. */
int set_palette(spng_ctx *ctx, const unsigned char *file, const bmp_layout &bmp)
{
    struct spng_plte plte = {};
    struct spng_trns trns = {};
    plte.n_entries = bmp.colours;
    for (unsigned i = 0; i < bmp.colours; i++) {
        const unsigned char *entry = file + BMP_HEADER_SIZE + 4 * i; /* blue, green, red, 0 */
        plte.entries[i].red = entry[2];
        plte.entries[i].green = entry[1];
        plte.entries[i].blue = entry[0];
        trns.type3_alpha[i] = alpha_taken ? entry[3] : 255;
        if (trns.type3_alpha[i] != 255)
            trns.n_type3_entries = i + 1;
    }
    int result = spng_set_plte(ctx, &plte);
    if (result == 0 && trns.n_type3_entries > 0)
        result = spng_set_trns(ctx, &trns);
    return result;
}

/* The record of where the image came from, as a tEXt chunk. */
int set_origin(spng_ctx *ctx, const std::string &origin)
{
    if (origin.empty())
        return 0;
    struct spng_text text = {};
    snprintf(text.keyword, sizeof text.keyword, "%s", ORIGIN_KEYWORD);
    text.type = SPNG_TEXT;
    text.length = origin.size();
    text.text = const_cast<char *>(origin.c_str());
    return spng_set_text(ctx, &text, 1);
}

int encode(spng_ctx *ctx, const unsigned char *file, const bmp_layout &bmp, FILE *png,
           const std::string &origin)
{
    bool rgba = bmp.bits == 32 && alpha_taken && any_pixel_not_opaque(file, bmp);
    unsigned png_channels = rgba ? 4 : 3;
    struct spng_ihdr ihdr = {};
    ihdr.width = bmp.width;
    ihdr.height = bmp.height;
    ihdr.bit_depth = (uint8_t)(bmp.bits >= 24 ? 8 : bmp.bits);
    ihdr.color_type = bmp.bits < 24 ? SPNG_COLOR_TYPE_INDEXED
                      : rgba        ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                    : SPNG_COLOR_TYPE_TRUECOLOR;
    int result = spng_set_png_file(ctx, png);
    if (result == 0)
        result = spng_set_ihdr(ctx, &ihdr);
    if (result == 0 && bmp.colours)
        result = set_palette(ctx, file, bmp);
    if (result == 0)
        result = set_origin(ctx, origin);
    if (result == 0)
        result = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                                   SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    size_t row_bytes = bmp.bits >= 24 ? (size_t)bmp.width * png_channels
                                      : ((size_t)bmp.width * bmp.bits + 7) / 8;
    std::vector<unsigned char> out(bmp.bits >= 24 ? row_bytes : 0);
    for (uint32_t y = 0; result == 0 && y < bmp.height; y++) {
        result = spng_encode_row(ctx, png_row(file, bmp, y, png_channels, out), row_bytes);
        if (result == SPNG_EOI && y + 1 == bmp.height)
            result = 0;
    }
    return result;
}

} // namespace

void png_take_alpha(int with_alpha)
{
    alpha_taken = with_alpha != 0;
}

int png_from_bmp(int bmp_fd, FILE *png, const std::string &origin)
{
    struct stat st;
    if (fstat(bmp_fd, &st) != 0)
        return -1;
    size_t size = (size_t)st.st_size;
    void *mapped = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, bmp_fd, 0) : MAP_FAILED;
    if (mapped == MAP_FAILED) {
        if (size == 0)
            errno = EINVAL;
        return -1;
    }
    const unsigned char *file = (const unsigned char *)mapped;
    bmp_layout bmp;
    int result = -1;
    if (!read_layout(file, size, &bmp)) {
        errno = EINVAL;
    } else if (spng_ctx *ctx = spng_ctx_new(SPNG_CTX_ENCODER)) {
        errno = 0;
        int encoded = encode(ctx, file, bmp, png, origin);
        spng_ctx_free(ctx);
        if (encoded == 0 && fflush(png) == 0 && !ferror(png))
            result = 0;
        else if (errno == 0)
            errno = encoded == SPNG_IO_ERROR ? EIO : EINVAL;
    }
    int error = errno;
    munmap(mapped, size);
    errno = error;
    return result;
}
