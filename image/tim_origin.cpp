#include "image/tim_origin.h"

#include "cache/input_cache.h"
#include "driver/run_state.h"
#include "image/little_endian.h"

/* The bytes an image's record carries beyond its pictures: a few
 * colour tables' worth on the host, where real images have none or a
 * table or two; the DOS program gathers nothing. */
#ifdef GRELVO_DOS
enum { TIM_ORIGIN_REST_MAX = 1 };
#else
enum { TIM_ORIGIN_REST_MAX = 64 << 10 };
#endif

enum { HAS_CLUT = 8, BLOCK_HEAD = 12, HEADER = 20 };

static struct dos_output_origin origin;
static unsigned char rest[TIM_ORIGIN_REST_MAX];
static dos_offset found_base = 0;
static int found_raw = 0;

void tim_origin_file(const char *path)
{
    origin.path = path;
    found_base = 0;
    found_raw = 0;
}

void tim_origin_found_at(dos_offset base, int raw)
{
    found_base = base;
    found_raw = raw;
}

/* count bytes at at into to: the number read. */
static unsigned long read_at(FILE *stream, dos_offset at, unsigned char *to, unsigned long count)
{
    if (cache_fseek(stream, at, SEEK_SET) != 0)
        return 0;
    return cache_fread(to, 1, (unsigned)count, stream);
}

/* The bytes of the colour-table block after the tables the pictures
 * show, up to what the file holds; those past TIM_ORIGIN_REST_MAX are
 * counted as missing. */
static void take_clut_rest(FILE *stream, const struct tim_origin_image *image)
{
    dos_offset size = image->file_size;
    if (!(origin.flags & HAS_CLUT) || origin.clut_length < BLOCK_HEAD)
        return;
    unsigned long data = origin.clut_length - BLOCK_HEAD;
    unsigned long shown = image->table_bytes < data ? image->table_bytes : data;
    dos_offset from = image->start + HEADER + (dos_offset)shown;
    unsigned long count = data - shown;
    if (size >= 0 && (size <= from || (dos_uoffset)(size - from) < count))
        count = size > from ? (unsigned long)(size - from) : 0;
    unsigned long room = TIM_ORIGIN_REST_MAX - TIM_ORIGIN_PAD_MAX;
    if (count > room) {
        origin.rest_missing = count;
        return;
    }
    origin.clut_rest_size = read_at(stream, from, rest, count);
}

/* The bytes at the end of each row of a 24-bit image whose rows are not a
 * whole number of pixels (three bytes each): one or two a row, zero
 * where the file does not hold them. */
static void take_row_pads(FILE *stream, const struct tim_origin_image *image)
{
    if ((origin.flags & 7) != 3)
        return;
    unsigned long row = 2UL * origin.pixel_width;
    unsigned long pad = row - 3 * (row / 3);
    unsigned long count = pad * origin.pixel_height;
    unsigned long room = TIM_ORIGIN_REST_MAX - TIM_ORIGIN_PAD_MAX - origin.clut_rest_size;
    if (pad == 0)
        return;
    if (count > room) {
        origin.rest_missing += count;
        return;
    }
    unsigned char *to = rest + origin.clut_rest_size;
    for (unsigned long y = 0; y < origin.pixel_height; y++, to += pad) {
        to[0] = to[pad - 1] = 0;
        read_at(stream, image->pixel_block + BLOCK_HEAD + (dos_offset)(y * row + row - pad), to,
                pad);
    }
    origin.row_pad_size = count;
}

/* The padding after the pixel data that the pixel block's length counts,
 * when the file holds it. */
static void take_pixel_rest(FILE *stream, const struct tim_origin_image *image)
{
    dos_offset size = image->file_size;
    dos_offset block_end = image->pixel_block + (dos_offset)origin.pixel_length;
    if (block_end <= image->pixels_end || block_end - image->pixels_end > TIM_ORIGIN_PAD_MAX ||
        (size >= 0 && block_end > size))
        return;
    origin.pixel_rest_size =
        read_at(stream, image->pixels_end, rest + origin.clut_rest_size + origin.row_pad_size,
                (unsigned long)(block_end - image->pixels_end));
}

void tim_origin_image(FILE *stream, const struct tim_origin_image *image)
{
    dos_offset position = cache_ftell(stream);
    dos_offset size = image->file_size;
    const unsigned char *header = image->header;
    origin.offset = found_base + image->start;
    origin.raw_cd = found_raw;
    origin.tables = image->tables;
    origin.flags = read_le32(header + 4);
    origin.clut_length = read_le32(header + 8);
    origin.clut_x = read_le16(header + 12);
    origin.clut_y = read_le16(header + 14);
    origin.clut_entries = read_le16(header + 16);
    origin.clut_count = read_le16(header + 18);
    unsigned char head[BLOCK_HEAD] = {0};
    read_at(stream, image->pixel_block, head, BLOCK_HEAD);
    origin.pixel_length = read_le32(head);
    origin.pixel_x = read_le16(head + 4);
    origin.pixel_y = read_le16(head + 6);
    origin.pixel_width = read_le16(head + 8);
    origin.pixel_height = read_le16(head + 10);
    origin.rest = rest;
    origin.clut_rest_size = origin.row_pad_size = origin.pixel_rest_size = 0;
    origin.rest_missing = 0;
    take_clut_rest(stream, image);
    take_row_pads(stream, image);
    take_pixel_rest(stream, image);
    origin.held = size >= 0 && image->pixels_end > size ? size - image->start : -1;
    origin.alpha = output_alpha;
    cache_fseek(stream, position, SEEK_SET);
}

void tim_origin_output(int table)
{
    origin.table = table;
    dos_output_origin(&origin);
}
