#include "image/tim_reader.h"

#include "cache/input_cache.h"
#include "display/palette.h"
#include "driver/run_state.h"
#include "image/bmp_writer.h"
#include "image/output_names.h"
#include "image/show_save.h"
#include "image/tim_colour.h"

enum {
    TIM_HEADER_SIZE = 20,
    TIM_ID = 0x0010,
    TIM_FLAGS_16BIT = 2,
    TIM_FLAGS_4BIT = 8,
    TIM_FLAGS_8BIT = 9
};

/* What an image's header says, once checked. */
struct tim_image {
    long start;          /* S: the image's first byte */
    long pixels;         /* P + 12: the first pixel of an indexed image */
    int flags;
    int entries;         /* 16 or 256 colours a table */
    unsigned tables;     /* N, 0 to 65535 */
    int width;           /* in pixels */
    long height;         /* 0 to 65535 */
};

static unsigned read_le16(const unsigned char *at)
{
    return at[0] | (at[1] << 8);
}

static unsigned long read_le32(const unsigned char *at)
{
    return read_le16(at) | ((unsigned long)read_le16(at + 2) << 16);
}

static unsigned char clut_raw[256 * 2];

struct tim_refusal tim_last_refusal = {DOS_REPORT_TIM_SHORT, 0};

/* No image: the reason is kept for whoever reports it. */
static int refuse(enum dos_report_id reason, unsigned long value)
{
    tim_last_refusal.reason = reason;
    tim_last_refusal.value = value;
    return -1;
}

static unsigned read_clut_raw(FILE *stream, int count)
{
    return cache_fread_zeroed(clut_raw, 2u * (unsigned)count, stream);
}

static void apply_clut(int count)
{
    for (int i = 0; i < count; i++) {
        tim_colour_to_bgr(clut_raw + 2 * i, g_palette[i]);
        g_palette[i][3] = 0;
    }
    palette_load();
}

/* Reads count colour entries into g_palette and loads them into the
 * screen; entries a short read did not reach are black. */
static void tim_read_clut(FILE *stream, int count)
{
    read_clut_raw(stream, count);
    apply_clut(count);
}

/* The pixel block of an indexed image: its width in 16-bit units and its
 * height, at P + 8. Gives 0, or -1 when they cannot be read or the rows are
 * wider than the frame buffer's. */
static int read_pixel_block(FILE *stream, const unsigned char *header,
                            struct tim_image *image)
{
    /* P = S + 8 + the colour-table block's length, in 32-bit arithmetic. */
    unsigned long block = (unsigned long)image->start + 8 + read_le32(header + 8);
    long at = (long)((block + 8) & 0xFFFFFFFFUL);
    unsigned char size[4];
    if (at < 0 || cache_fseek(stream, at, SEEK_SET) != 0 ||
        cache_fread(size, 1, 4, stream) != 4)
        return refuse(DOS_REPORT_TIM_NO_PIXEL_BLOCK, (unsigned long)(block & 0xFFFFFFFFUL));
    unsigned units = read_le16(size);
    if (units > ROW_MAX_BYTES / 2)
        return refuse(DOS_REPORT_TIM_TOO_WIDE, units);
    image->width = (int)units * (image->flags == TIM_FLAGS_4BIT ? 4 : 2);
    image->height = read_le16(size + 2);
    image->pixels = at + 4;
    return 0;
}

static void show_indexed(FILE *stream, const struct tim_image *image)
{
    if (image->flags == TIM_FLAGS_4BIT)
        show_4bit(stream, image->width, image->height);
    else
        show_8bit(stream, image->width, image->height);
}

/* Each further colour table is one more output image: the palette is
 * reloaded (the image on the screen takes the new colours without being
 * drawn again) and the image saved with it in a converter run or on S. A
 * table that lies wholly past the end of the file is no image. */
static int further_tables(FILE *stream, const struct tim_image *image, int number)
{
    for (unsigned i = 1; i < image->tables; i++) {
        unsigned long table = (unsigned long)image->start + TIM_HEADER_SIZE +
                              2UL * (unsigned long)image->entries * i;
        cache_fseek(stream, (long)(table & 0xFFFFFFFFUL), SEEK_SET);
        if (read_clut_raw(stream, image->entries) == 0)
            break;
        number++;
        make_output_name(number);
        dos_image_shown(in_name, in_ext, number);
        apply_clut(image->entries);
        save_now_or_on_s(stream, image->pixels, image->width, image->height,
                         image->flags == TIM_FLAGS_4BIT ? save_4bit : save_8bit);
    }
    return number + 1;
}

static int read_indexed(FILE *stream, const unsigned char *header,
                        struct tim_image *image, int number)
{
    image->entries = image->flags == TIM_FLAGS_4BIT ? 16 : 256;
    image->tables = read_le16(header + 18);
    /* The pixel block is checked before anything reaches the screen. */
    if (read_pixel_block(stream, header, image) != 0)
        return -1;
    cache_fseek(stream, image->start + TIM_HEADER_SIZE, SEEK_SET);
    tim_read_clut(stream, image->entries);
    cache_fseek(stream, image->pixels, SEEK_SET);
    int named = number; /* the number it is saved under; -1: un-numbered */
    if (number != -1) {
        make_output_name(number);
    } else {
        number = 0;
        if (image->tables > 1) {
            named = 0;
            make_output_name(0);
        }
    }
    dos_image_shown(in_name, in_ext, named);
    show_indexed(stream, image);
    return further_tables(stream, image, number);
}

int tim_read_image(FILE *stream, int number)
{
    struct tim_image image;
    unsigned char header[TIM_HEADER_SIZE];
    image.start = cache_ftell(stream);
    unsigned got = cache_fread(header, 1, TIM_HEADER_SIZE, stream);
    if (got != TIM_HEADER_SIZE)
        return refuse(DOS_REPORT_TIM_SHORT, got);
    if (read_le16(header + 2) != 0 || read_le16(header) != TIM_ID)
        return refuse(DOS_REPORT_TIM_NOT_TIM, read_le32(header));
    image.flags = (int)read_le16(header + 4);
    if (image.flags == TIM_FLAGS_16BIT) {
        unsigned width = read_le16(header + 16);
        if (width > ROW_MAX_PIXELS_16BIT)
            return refuse(DOS_REPORT_TIM_TOO_WIDE, width);
        if (number != -1)
            make_output_name(number);
        dos_image_shown(in_name, in_ext, number);
        show_16bit(stream, (int)width, (long)read_le16(header + 18));
        return number + 1;
    }
    if (image.flags != TIM_FLAGS_4BIT && image.flags != TIM_FLAGS_8BIT)
        return refuse(DOS_REPORT_TIM_FLAGS, read_le32(header + 4));
    return read_indexed(stream, header, &image, number);
}

int open_tim_file(const char *path)
{
    FILE *stream = cache_fopen(path, "rb-");
    if (!stream)
        return -1;
    if (tim_read_image(stream, -1) == -1)
        dos_report(tim_last_refusal.reason, path, -1, tim_last_refusal.value);
    cache_fclose(stream);
    return 0;
}
