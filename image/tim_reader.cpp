#include "image/tim_reader.h"

#include "cache/input_cache.h"
#include "display/palette.h"
#include "driver/run_state.h"
#include "image/bmp_writer.h"
#include "image/little_endian.h"
#include "image/output_bound.h"
#include "image/output_names.h"
#include "image/pixel_rows.h"
#include "image/show_save.h"
#include "image/tim_alpha.h"
#include "image/tim_colour.h"
#include "image/tim_origin.h"

#include <string.h>

enum {
    TIM_HEADER_SIZE = 20,
    TIM_ID = 0x0010,
    TIM_MODE_BITS = 7, /* bits 0-2 of the flags: the pixel mode */
    TIM_HAS_CLUT = 8,  /* bit 3: a colour-table block follows the header */
    TIM_MODE_4BIT = 0,
    TIM_MODE_8BIT = 1,
    TIM_MODE_16BIT = 2,
    TIM_MODE_24BIT = 3
};

/* Rows past the end of the file are made black only up to this many bytes
 * of an image, or as many as the file holds of it where that is more: the
 * PlayStation frame buffer's 1024 x 512 16-bit units, so that no image a
 * PlayStation could hold is ever cut. */
static const unsigned long black_bytes_min = 1048576UL;

/* What an image's header says, once checked. */
struct tim_image {
    dos_offset start;      /* S: the image's first byte */
    dos_offset pixels;     /* the first pixel */
    int mode;              /* TIM_MODE_ */
    int entries;           /* 16 or 256 colours a table */
    unsigned tables;       /* N as the header claims it, 0 to 65535 */
    unsigned tables_read;  /* those that start inside the colour-table block, 1 at least */
    int width;             /* in pixels */
    long height;           /* 0 to 65535 */
    unsigned row_bytes;    /* in the file: 2 bytes a 16-bit unit of the width */
    long saved_height;     /* the rows shown and saved (the output bound) */
    int mostly_missing;    /* more of its pixel bytes lie past the end than in the file */
};

static unsigned char clut_raw[256 * 2];

struct tim_refusal tim_last_refusal = {DOS_REPORT_TIM_SHORT, 0};
dos_offset tim_last_end = 0;
unsigned tim_last_files = 0;

/* The file being read: its path for the notes, whether it is a pack
 * (notes then say where), and whether its reserved flag bits were
 * noted. */
static const char *file_path = NULL;
static int file_is_pack = 0;
static int reserved_bits_noted = 0;
static dos_offset note_base = 0;

/* The size of the file, asked once an open stream. */
static FILE *sized_stream = NULL;
static unsigned long sized_opens = 0;
static dos_offset sized_size = -1;

void tim_begin_file(const char *path, int is_pack)
{
    file_path = path;
    file_is_pack = is_pack;
    reserved_bits_noted = 0;
    output_bound_begin(path);
    if (DOS_HAS_REPORTS) /* the notes' offsets: only where notes are said */
        note_base = 0;
    if (DOS_RECORDS_ORIGIN)
        tim_origin_file(path);
}

void tim_note_offsets_from(dos_offset base)
{
    note_base = base;
}

void tim_reader_reset(void)
{
    tim_begin_file(NULL, 0);
    sized_stream = NULL;
    sized_opens = 0;
    sized_size = -1;
    tim_last_end = 0;
    tim_last_files = 0;
}

static dos_offset file_size(FILE *stream)
{
    if (stream != sized_stream || sized_opens != cache_input_opens) {
        sized_size = cache_file_size(stream);
        sized_stream = stream;
        sized_opens = cache_input_opens;
    }
    return sized_size;
}

static void note(const struct tim_image *image, enum dos_report_id id, unsigned long value,
                 unsigned long second)
{
    dos_report_counts(id, file_path, file_is_pack ? note_base + image->start : -1, value,
                      second);
}

/* No image: the reason is kept for whoever reports it. */
static int refuse(enum dos_report_id reason, unsigned long value)
{
    tim_last_refusal.reason = reason;
    tim_last_refusal.value = value;
    return -1;
}

/* count bytes at offset at: 0, or -1 when the file does not hold them. */
static int read_at(FILE *stream, dos_uoffset at, unsigned char *to, unsigned count)
{
    if (at > (dos_uoffset)dos_offset_max || cache_fseek(stream, (dos_offset)at, SEEK_SET) != 0)
        return -1;
    return cache_fread(to, 1, count, stream) == count ? 0 : -1;
}

static unsigned read_clut_raw(FILE *stream, int count)
{
    return cache_fread_zeroed(clut_raw, 2u * (unsigned)count, stream);
}

/* The search of any file (--scan) reads every depth the format defines
 * but mixed: also 24-bit images, and 4-bit and 8-bit ones without a colour
 * table. Other runs read what the DOS program reads. */
static int every_depth_read(void)
{
    return DOS_UNIX_COMMAND_LINE && scan_files;
}

/* The fourth byte of a palette entry: 0, as BMP files have it, or the
 * colour's alpha for a PNG file that carries one. */
static unsigned char entry_alpha(const unsigned char *colour)
{
    if (DOS_UNIX_COMMAND_LINE && output_alpha != TIM_ALPHA_NONE)
        return tim_colour_alpha(colour[0] | colour[1] << 8, output_alpha);
    return 0;
}

static void apply_clut(int count)
{
    for (int i = 0; i < count; i++) {
        tim_colour_to_bgr(clut_raw + 2 * i, g_palette[i]);
        g_palette[i][3] = entry_alpha(clut_raw + 2 * i);
    }
    palette_load();
}

/* The colours of an image without a colour table (its table lives
 * elsewhere, in the program that draws it): a grey ramp from black to
 * white, entry i grey i x 17 in 16 entries, i in 256, each opaque, so
 * that the pixels, which are the image's own indices, show their shapes
 * and the file can take the real table later. */
static void load_grey_ramp(int count)
{
    for (int i = 0; i < count; i++) {
        unsigned char grey = (unsigned char)(i * 255 / (count - 1));
        g_palette[i][0] = g_palette[i][1] = g_palette[i][2] = grey;
        g_palette[i][3] = output_alpha != TIM_ALPHA_NONE ? 255 : 0;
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

/* A 24-bit image, which only the search of any file reads. */
static int read_as_24bit(int mode)
{
    return every_depth_read() && mode == TIM_MODE_24BIT;
}

/* The pixel block's width in 16-bit units W and height, at size: rows of
 * 2 W bytes at every depth, and 4 pixels a unit at 4 bits, 2 at 8, 1 at
 * 16; at 24 bits 3 bytes a pixel, so 2 W / 3 pixels (a byte or two left
 * over at the end of each row): the width alone does not give the row's
 * length. Gives 0, or -1 for rows wider than the frame buffer's. */
static int take_size(struct tim_image *image, const unsigned char *size)
{
    unsigned units = read_le16(size);
    if (units > ROW_MAX_BYTES / 2)
        return refuse(DOS_REPORT_TIM_TOO_WIDE, units);
    image->height = read_le16(size + 2);
    image->row_bytes = 2 * units;
    if (image->mode == TIM_MODE_4BIT)
        image->width = (int)units * 4;
    else if (image->mode == TIM_MODE_8BIT)
        image->width = (int)units * 2;
    else if (read_as_24bit(image->mode))
        image->width = (int)(2 * units / 3);
    else
        image->width = (int)units;
    return 0;
}

/* The pixel block after the colour-table block, at P = S + 8 + the
 * table block's length: the width in 16-bit units and the height at
 * P + 8, the pixels at P + 12. The DOS program's positions are 32 bits,
 * where that sum wraps; on the host a sum past 4 GiB is a real position
 * in a file that large, and only when the file holds nothing there is the
 * wrapped position read instead, so smaller files read as they always
 * did. Gives 0, or -1 when the block cannot be read or its rows are wider
 * than the frame buffer's. */
static int read_pixel_block(FILE *stream, const unsigned char *header,
                            struct tim_image *image)
{
    dos_uoffset block = (dos_uoffset)image->start + 8 + read_le32(header + 8);
    dos_uoffset at = block + 8;
    unsigned char size[4];
    int found = read_at(stream, at, size, 4);
    if (found != 0 && (at >> 16 >> 16) != 0) {
        block &= 0xFFFFFFFFUL;
        at &= 0xFFFFFFFFUL;
        found = read_at(stream, at, size, 4);
    }
    if (found != 0)
        return refuse(DOS_REPORT_TIM_NO_PIXEL_BLOCK, (unsigned long)block);
    if (take_size(image, size) != 0)
        return -1;
    image->pixels = (dos_offset)at + 4;
    return 0;
}

/* An image without a colour-table block: its pixel block's fields are the
 * header's own, and the pixels follow it. */
static int read_plain_block(const unsigned char *header, struct tim_image *image)
{
    if (take_size(image, header + 16) != 0)
        return -1;
    image->pixels = image->start + TIM_HEADER_SIZE;
    return 0;
}

/* Rows that lie past the end of the file are black. So that a small file
 * claiming a huge image cannot make the program write gigabytes, they are
 * made only up to black_bytes_min or as much as the file holds of the
 * image, whichever is more; beyond that the image is shown and saved with
 * fewer rows. A file whose size cannot be had is read as it claims. */
static void plan_rows(FILE *stream, struct tim_image *image)
{
    image->saved_height = image->height;
    image->mostly_missing = 0;
    dos_offset size = file_size(stream);
    dos_uoffset claimed = (dos_uoffset)image->row_bytes * (dos_uoffset)image->height;
    dos_uoffset held = size > image->pixels ? (dos_uoffset)(size - image->pixels) : 0;
    if (size < 0 || held >= claimed)
        return;
    note(image, DOS_REPORT_TIM_CUT_SHORT, (unsigned long)held, (unsigned long)claimed);
    dos_uoffset missing = claimed - held;
    image->mostly_missing = missing > held;
    dos_uoffset black = held > black_bytes_min ? held : black_bytes_min;
    if (missing <= black)
        return;
    dos_uoffset rows = (held + image->row_bytes - 1) / image->row_bytes +
                       black / image->row_bytes;
    image->saved_height = (long)rows;
    note(image, DOS_REPORT_TIM_SAVED_SHORTER, (unsigned long)rows,
         (unsigned long)image->height);
}

/* Where the image's pixel data ends, as its header claims it. */
static dos_offset pixels_end(const struct tim_image *image)
{
    return image->pixels + (dos_offset)image->row_bytes * image->height;
}

/* The record of where the image came from, for the platform (a PNG file's
 * text chunk): before the first output image is shown. */
static void record_origin(FILE *stream, const unsigned char *header,
                          const struct tim_image *image, unsigned long table_bytes, int tables)
{
    struct tim_origin_image found;
    found.start = image->start;
    found.pixel_block = image->pixels - 12;
    found.pixels_end = pixels_end(image);
    found.header = header;
    found.table_bytes = table_bytes;
    found.tables = tables;
    found.file_size = file_size(stream);
    tim_origin_image(stream, &found);
}

/* Whether one more file of the image may be made of the input
 * (image/output_bound.h); the first that may not is noted. */
static int bound_allows(const struct tim_image *image)
{
    if (OUTPUT_BOUND_TIMES == 0) {
        tim_last_files++;
        return 1;
    }
    int width = pixel_rows_swatch ? SWATCH_WIDTH : image->width;
    long height = pixel_rows_swatch ? image->entries : image->saved_height;
    int colours = image->mode == TIM_MODE_4BIT   ? BMP_COLOURS_16
                  : image->mode == TIM_MODE_8BIT ? BMP_COLOURS_256
                                                 : BMP_COLOURS_16M;
    int taken = output_bound_take(bmp_file_bytes(width, height, colours));
    if (taken < 0)
        note(image, DOS_REPORT_OUTPUT_BOUND, (unsigned long)output_bound_bytes(), 0);
    if (taken > 0)
        tim_last_files++;
    return taken > 0;
}

/* An image the bound keeps from being read: the stream goes past its
 * pixels, as a read leaves it, and nothing of the input follows it. */
static int pass_over(FILE *stream, const struct tim_image *image, int number)
{
    pixel_rows_swatch = 0;
    cache_fseek(stream, pixels_end(image), SEEK_SET);
    return number + 1;
}

static void show_indexed(FILE *stream, const struct tim_image *image)
{
    int width = pixel_rows_swatch ? SWATCH_WIDTH : image->width;
    long height = pixel_rows_swatch ? image->entries : image->saved_height;
    if (image->mode == TIM_MODE_4BIT)
        show_4bit(stream, width, height);
    else
        show_8bit(stream, width, height);
}

/* Each further colour table is one more output image: the palette is
 * reloaded (the image on the screen takes the new colours without being
 * drawn again) and the image saved with it in a converter run or on S. A
 * table that lies wholly past the end of the file is no image. An image
 * whose pixels are mostly missing gives no further copies of its zeros. */
static int further_tables(FILE *stream, const struct tim_image *image, int number)
{
    if (image->mostly_missing && image->tables_read > 1) {
        note(image, DOS_REPORT_TIM_TABLES_NOT_SAVED, image->tables_read - 1, 0);
        return number + 1;
    }
    int width = pixel_rows_swatch ? SWATCH_WIDTH : image->width;
    long height = pixel_rows_swatch ? image->entries : image->saved_height;
    for (unsigned i = 1; i < image->tables_read; i++) {
        dos_uoffset table = (dos_uoffset)image->start + TIM_HEADER_SIZE +
                            2UL * (unsigned long)image->entries * i;
        cache_fseek(stream, (dos_offset)table, SEEK_SET);
        if (read_clut_raw(stream, image->entries) == 0 || !bound_allows(image))
            break;
        number++;
        make_output_name(number);
        dos_image_shown(in_name, in_ext, number);
        if (DOS_RECORDS_ORIGIN)
            tim_origin_output((int)i);
        apply_clut(image->entries);
        save_now_or_on_s(stream, image->pixels, width, height,
                         image->mode == TIM_MODE_4BIT ? save_4bit : save_8bit);
    }
    return number + 1;
}

/* The tables that start inside the colour-table block (its length, at
 * offset 8, counts its 12-byte head): a table count beyond them would
 * read the pixel data as colours. Table 0 is always read. */
static unsigned tables_in_block(const unsigned char *header, const struct tim_image *image)
{
    unsigned long length = read_le32(header + 8);
    unsigned long table_bytes = 2UL * (unsigned long)image->entries;
    unsigned long inside = length > 12 ? (length - 12 + table_bytes - 1) / table_bytes : 0;
    unsigned wanted = image->tables > 1 ? image->tables : 1;
    if (inside >= wanted)
        return wanted;
    return inside > 1 ? (unsigned)inside : 1;
}

/* Whether a 4-bit or 8-bit image has colour tables: always, but in the
 * search of any file, which also reads one without. */
static int has_colour_tables(const unsigned char *header)
{
    return !every_depth_read() || (header[4] & TIM_HAS_CLUT) != 0;
}

/* An image without a colour table has one output image, coloured by the
 * grey ramp; its pixel block follows the header. */
static int read_indexed(FILE *stream, const unsigned char *header,
                        struct tim_image *image, int number)
{
    int has_tables = has_colour_tables(header);
    image->entries = image->mode == TIM_MODE_4BIT ? 16 : 256;
    image->tables = has_tables ? read_le16(header + 18) : 1;
    /* The pixel block is checked before anything reaches the screen. */
    if ((has_tables ? read_pixel_block(stream, header, image)
                    : read_plain_block(header, image)) != 0)
        return -1;
    image->tables_read = has_tables ? tables_in_block(header, image) : 1;
    if (image->tables_read < image->tables)
        note(image, DOS_REPORT_TIM_TABLES_PAST_BLOCK, image->tables_read, image->tables);
    plan_rows(stream, image);
    if (image->width == 0 || image->height == 0) {
        note(image, DOS_REPORT_TIM_SWATCH, (unsigned long)image->width,
             (unsigned long)image->height);
        pixel_rows_swatch = image->entries;
    }
    if (!bound_allows(image))
        return pass_over(stream, image, number < 0 ? 0 : number);
    if (DOS_RECORDS_ORIGIN) {
        int outputs = image->mostly_missing ? 1 : (int)image->tables_read;
        record_origin(stream, header, image,
                      2UL * (unsigned long)image->entries * image->tables_read, outputs);
        tim_origin_output(0);
    }
    if (has_tables) {
        cache_fseek(stream, image->start + TIM_HEADER_SIZE, SEEK_SET);
        tim_read_clut(stream, image->entries);
    } else {
        note(image, DOS_REPORT_TIM_GREY_RAMP, (unsigned long)image->mode, 0);
        load_grey_ramp(image->entries);
    }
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
    number = further_tables(stream, image, number);
    pixel_rows_swatch = 0;
    return number;
}

static void show_direct(FILE *stream, const struct tim_image *image)
{
    if (read_as_24bit(image->mode)) {
        pixel_rows_24bit_row_bytes = image->row_bytes;
        show_24bit(stream, image->width, image->saved_height);
    } else {
        show_16bit(stream, image->width, image->saved_height);
    }
}

/* A 16-bit or 24-bit image. Without pixels it has nothing to save: no
 * file, and no prompt for an empty screen; it keeps its number all the
 * same. */
static int read_direct(FILE *stream, const unsigned char *header, struct tim_image *image,
                       int number)
{
    int read = header[4] & TIM_HAS_CLUT ? read_pixel_block(stream, header, image)
                                        : read_plain_block(header, image);
    if (read != 0)
        return -1;
    plan_rows(stream, image);
    if (image->width == 0 || image->height == 0) {
        note(image, read_as_24bit(image->mode) ? DOS_REPORT_TIM_NO_PIXELS_24BIT
                                               : DOS_REPORT_TIM_NO_PIXELS,
             (unsigned long)image->width, (unsigned long)image->height);
        return number + 1;
    }
    if (!bound_allows(image))
        return pass_over(stream, image, number < 0 ? 0 : number);
    if (DOS_RECORDS_ORIGIN) {
        record_origin(stream, header, image, 0, 1);
        tim_origin_output(0);
    }
    if (header[4] & TIM_HAS_CLUT)
        cache_fseek(stream, image->pixels, SEEK_SET);
    if (number != -1)
        make_output_name(number);
    dos_image_shown(in_name, in_ext, number);
    show_direct(stream, image);
    return number + 1;
}

/* Bits 0-2 of the flags are the pixel mode and bit 3 says whether a
 * colour-table block follows the header; bits 4-31 are reserved and decide
 * nothing. Read: 4-bit and 8-bit images with a colour table, 16-bit images
 * with or without one (theirs is passed over); in a search of any file
 * also 24-bit images, with or without one, and 4-bit and 8-bit images
 * without one. Mixed mode (4) has no one depth to read its pixels at, and
 * modes 5-7 are none the format defines. */
static int mode_is_read(unsigned long flags)
{
    int mode = (int)(flags & TIM_MODE_BITS);
    if (mode == TIM_MODE_16BIT)
        return 1;
    if (every_depth_read())
        return mode <= TIM_MODE_24BIT;
    return (mode == TIM_MODE_4BIT || mode == TIM_MODE_8BIT) && (flags & TIM_HAS_CLUT);
}

int tim_read_image(FILE *stream, int number)
{
    struct tim_image image;
    unsigned char header[TIM_HEADER_SIZE];
    image.start = cache_ftell(stream);
    tim_last_files = 0;
    unsigned got = cache_fread(header, 1, TIM_HEADER_SIZE, stream);
    if (got != TIM_HEADER_SIZE)
        return refuse(DOS_REPORT_TIM_SHORT, got);
    if (read_le16(header + 2) != 0 || read_le16(header) != TIM_ID)
        return refuse(DOS_REPORT_TIM_NOT_TIM, read_le32(header));
    unsigned long flags = read_le32(header + 4);
    if (!mode_is_read(flags))
        return refuse(DOS_REPORT_TIM_FLAGS, flags);
    image.mode = (int)(flags & TIM_MODE_BITS);
    if ((flags >> 4) != 0 && !reserved_bits_noted) {
        note(&image, DOS_REPORT_TIM_RESERVED_FLAGS, flags, 0);
        reserved_bits_noted = 1;
    }
    int direct = image.mode == TIM_MODE_16BIT || read_as_24bit(image.mode);
    int next = direct ? read_direct(stream, header, &image, number)
                      : read_indexed(stream, header, &image, number);
    if (next == -1)
        return -1;
    tim_last_end = pixels_end(&image);
    return next;
}

/* Whether the count bytes at from are all zero. */
static int zero_bytes(FILE *stream, dos_offset from, unsigned count)
{
    unsigned char bytes[256];
    while (count > 0) {
        unsigned chunk = count < sizeof bytes ? count : (unsigned)sizeof bytes;
        if (read_at(stream, (dos_uoffset)from, bytes, chunk) != 0)
            return 0;
        for (unsigned i = 0; i < chunk; i++)
            if (bytes[i] != 0)
                return 0;
        from += chunk;
        count -= chunk;
    }
    return 1;
}

/* A CD sector: the most padding a writer leaves after an image. */
enum { TIM_PADDING_MAX = 2048 };

/* What follows the image in a .tim file is not read: the user hears how
 * much there is, and whether it begins as another TIM image does, when it
 * could hold an image. Writers pad a file to a word or to a CD sector, so
 * fewer bytes than a TIM header, and up to a sector of zero bytes, are
 * padding: no image starts there (every image starts with 10 00 00 00). */
static void note_trailing_bytes(FILE *stream, const char *path)
{
    dos_offset size = file_size(stream);
    if (size <= tim_last_end)
        return;
    dos_offset after = size - tim_last_end;
    unsigned char word[4];
    int another = read_at(stream, (dos_uoffset)tim_last_end, word, 4) == 0 &&
                  read_le32(word) == TIM_ID;
    if (!another && (after < TIM_HEADER_SIZE ||
                     (after <= TIM_PADDING_MAX && zero_bytes(stream, tim_last_end,
                                                             (unsigned)after))))
        return;
    dos_report_counts(DOS_REPORT_TIM_TRAILING, path, -1, (unsigned long)after,
                      (unsigned long)another);
}

int open_tim_file(const char *path)
{
    FILE *stream = cache_fopen(path, "rb-");
    if (!stream)
        return -1;
    tim_begin_file(path, 0);
    if (tim_read_image(stream, -1) == -1)
        dos_report(tim_last_refusal.reason, path, -1, tim_last_refusal.value);
    else if (DOS_HAS_REPORTS)
        note_trailing_bytes(stream, path);
    cache_fclose(stream);
    return 0;
}
