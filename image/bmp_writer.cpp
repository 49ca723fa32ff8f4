#include "image/bmp_writer.h"

#include "cache/input_cache.h"
#include "driver/prompt.h"
#include "driver/run_state.h"
#include "image/output_file.h"
#include "image/pixel_rows.h"
#include "image/tim_alpha.h"
#include "image/tim_colour.h"

#include <stdint.h>
#include <string.h>

enum { BMP_HEADER_SIZE = 54 };

/* The 256-colour header of an image without pixels. */
static const unsigned char bmp_header_template[BMP_HEADER_SIZE] = {
    'B', 'M', 0x36, 0x04, 0, 0, /* file size 1078 */
    0, 0, 0, 0,                 /* reserved */
    0x36, 0x04, 0, 0,           /* pixel data offset 1078 */
    40, 0, 0, 0,                /* information header size */
    0, 0, 0, 0,                 /* width */
    0, 0, 0, 0,                 /* height */
    1, 0,                       /* planes */
    8, 0,                       /* bits per pixel */
    /* compression, image size, resolutions, colours used and important */
};

/* One output row at most: 1024 pixels of 3 bytes, or of 4 in the files
 * that carry alpha (which the DOS program never writes). */
enum { OUTPUT_ROW_MAX = ROW_MAX_PIXELS_16BIT * (DOS_UNIX_COMMAND_LINE ? 4 : 3) };

/* The save paths move rows in blocks. Input rows are read a block at a
 * time, with one seek and one read. Output is gathered in a window of the
 * file whose start is a multiple of the window's size and written with one
 * write (and, for 24-bit files, one seek) when it is full: whole, aligned
 * blocks are what file systems write fastest, and a large image costs a
 * few dozen calls instead of a few per row. The read block holds at least
 * the widest input row; rows may cross window boundaries. The DOS program
 * keeps all of itself in one 64 KiB segment: there a read block is one row
 * (2 KiB) and the window 2 KiB, no more than the row buffers took; the
 * host build reads 256 KiB and writes 512 KiB at a time. A read block that
 * holds the whole of most palette images matters for the pack, read as a
 * plain stream: the bottom-first reads of smaller blocks each started
 * outside the stream's buffer and read much of the file twice. A window
 * that holds most output files whole writes each with one call and no
 * seek, and a 640x480 24-bit file with two calls and two seeks, where
 * 64 KiB windows took fifteen of each. A window that holds even that file
 * whole was no faster: the rows are then converted into memory that the
 * processor's cache no longer holds. */
#ifdef GRELVO_DOS
enum { READ_BLOCK_SIZE = ROW_MAX_BYTES, WRITE_BLOCK_SIZE = 2048 };
#else
enum { READ_BLOCK_SIZE = 262144, WRITE_BLOCK_SIZE = 524288 };
#endif

/* The processor copies a block markedly more slowly (by a third or more)
 * when its destination lies 8 to 31 bytes further into a 4 KiB page than
 * its source does. A window is written to a file offset that is a
 * multiple of its size, the start of a page of the system's file cache;
 * rows are read from 20 bytes past a 2 KiB boundary (a 16-bit image's
 * pixels follow its 20 header bytes, and images start on such boundaries)
 * or from a multiple of 32 (a palette image's pixels follow its tables).
 * On 64-byte boundaries, neither buffer is ever in the slow place for
 * those. */
alignas(64) static unsigned char read_block[READ_BLOCK_SIZE];
alignas(64) static unsigned char write_block[WRITE_BLOCK_SIZE];

static void put_le16(unsigned char *at, unsigned value)
{
    at[0] = (unsigned char)value;
    at[1] = (unsigned char)(value >> 8);
}

static void put_le32(unsigned char *at, unsigned long value)
{
    put_le16(at, (unsigned)(value & 0xFFFF));
    put_le16(at + 2, (unsigned)((value >> 16) & 0xFFFF));
}

static long row_length(int width, int colours)
{
    if (colours == BMP_COLOURS_16)
        return (width + 7L) / 8 * 4;
    if (colours == BMP_COLOURS_256)
        return (width + 3L) / 4 * 4;
    if (DOS_UNIX_COMMAND_LINE && colours == BMP_COLOURS_16M_ALPHA)
        return 4L * width;
    return (3L * width + 3) / 4 * 4;
}

/* The header of one variant into header, and the size of its colour
 * table. Gives 0, or -1 (nothing made) for other colours. */
static int make_header(unsigned char *header, int width, long height, int colours,
                       unsigned *table_size)
{
    if (colours == BMP_COLOURS_16)
        *table_size = 16 * 4;
    else if (colours == BMP_COLOURS_256)
        *table_size = 256 * 4;
    else if (colours == BMP_COLOURS_16M ||
             (DOS_UNIX_COMMAND_LINE && colours == BMP_COLOURS_16M_ALPHA))
        *table_size = 0;
    else
        return -1;
    memcpy(header, bmp_header_template, BMP_HEADER_SIZE);
    put_le32(header + 18, (unsigned long)width);
    put_le32(header + 22, (unsigned long)height);
    unsigned long data_offset = BMP_HEADER_SIZE + *table_size;
    unsigned long image_size = (unsigned long)row_length(width, colours) * (unsigned long)height;
    if (colours != BMP_COLOURS_256) {
        int alpha = DOS_UNIX_COMMAND_LINE && colours == BMP_COLOURS_16M_ALPHA;
        put_le16(header + 28, colours == BMP_COLOURS_16 ? 4 : alpha ? 32 : 24);
        put_le32(header + 10, data_offset);
    }
    put_le32(header + 34, image_size);
    put_le32(header + 2, data_offset + image_size);
    return 0;
}

unsigned long long bmp_file_bytes(int width, long height, int colours)
{
    unsigned char header[BMP_HEADER_SIZE];
    unsigned table_size;
    if (make_header(header, width, height, colours, &table_size) != 0)
        return 0;
    return BMP_HEADER_SIZE + table_size +
           (unsigned long long)row_length(width, colours) * (unsigned long long)height;
}

int bmp_write_header(FILE *out, int width, long height, int colours)
{
    unsigned char header[BMP_HEADER_SIZE];
    unsigned table_size;
    if (make_header(header, width, height, colours, &table_size) != 0)
        return -1;
    write_or_fail(header, 1, sizeof header, out);
    if (table_size)
        write_or_fail(g_palette, 1, table_size, out);
    return 0;
}

/* What read_block holds: held_count bytes of held_stream from held_offset,
 * read while cache_input_opens was held_opens; nothing while held_stream
 * is null. Each further colour table of an image saves the same pixels
 * again: when the whole image fits the block they are taken from there,
 * not read a second time (from the disk, for the pack's plain stream). */
static FILE *held_stream = NULL;
static unsigned long held_opens = 0;
static dos_offset held_offset = 0;
static unsigned held_count = 0;

/* count bytes of rows from row first on (row_bytes each, at offset in
 * input) into read_block, with a seek there. The swatch's rows are made,
 * not held. */
static void read_block_at(FILE *input, dos_offset offset, unsigned count, long first,
                          unsigned row_bytes)
{
    if (input == held_stream && held_opens == cache_input_opens && offset == held_offset &&
        count == held_count)
        return;
    cache_fseek(input, offset, SEEK_SET);
    pixel_rows_read(input, read_block, count, first, row_bytes);
    held_stream = pixel_rows_swatch ? NULL : input;
    held_opens = cache_input_opens;
    held_offset = offset;
    held_count = count;
}

/* The window of the output file held in write_block: the bytes from file
 * offset low to high are gathered, at write_block[low - base] on. */
struct out_window {
    FILE *out;
    long base; /* a multiple of WRITE_BLOCK_SIZE */
    long low;
    long high;
    long at;   /* the stream's position */
};

static void write_window(struct out_window *w)
{
    if (w->high > w->low) {
        if (w->at != w->low)
            fseek(w->out, w->low, SEEK_SET);
        write_or_fail(write_block + (w->low - w->base), 1,
                      (unsigned)(w->high - w->low), w->out);
        w->at = w->high;
    }
}

/* Written forward: the free room after high, the window moved on first
 * when it is full. */
static unsigned char *room_after(struct out_window *w, unsigned *room)
{
    if (w->high == w->base + WRITE_BLOCK_SIZE) {
        write_window(w);
        w->base = w->low = w->high;
    }
    *room = (unsigned)(w->base + WRITE_BLOCK_SIZE - w->high);
    return write_block + (w->high - w->base);
}

/* Written backward: the free room before low (its end is returned), the
 * window moved back first when it is full. */
static unsigned char *room_before(struct out_window *w, unsigned *room)
{
    if (w->low == w->base) {
        write_window(w);
        w->base -= WRITE_BLOCK_SIZE;
        w->high = w->low;
    }
    *room = (unsigned)(w->low - w->base);
    return write_block + (w->low - w->base);
}

static unsigned smaller(unsigned a, unsigned b)
{
    return a < b ? a : b;
}

static void copy_forward(struct out_window *w, const unsigned char *bytes, unsigned count)
{
    while (count > 0) {
        unsigned room;
        unsigned char *to = room_after(w, &room);
        unsigned part = smaller(count, room);
        memcpy(to, bytes, part);
        w->high += part;
        bytes += part;
        count -= part;
    }
}

static void copy_backward(struct out_window *w, const unsigned char *bytes, unsigned count)
{
    while (count > 0) {
        unsigned room;
        unsigned char *end = room_before(w, &room);
        unsigned part = smaller(count, room);
        memcpy(end - part, bytes + count - part, part);
        w->low -= part;
        count -= part;
    }
}

/* count bytes of 4-bit pixels with their halves swapped, as TIM keeps
 * the left pixel in the low half and BMP in the high one. The host's
 * compilers swap many bytes at a time with vector instructions (indexed
 * from bytes, an index that cannot wrap, lets them); the DOS program's 386
 * has none, and swaps four bytes in one 32-bit register: a third of the
 * instructions of a byte at a time. */
static void swap_nibbles(const unsigned char *bytes, unsigned char *to, unsigned count)
{
#ifdef GRELVO_DOS
    for (unsigned fours = count / 4; fours > 0; fours--, bytes += 4, to += 4) {
        uint32_t four;
        __builtin_memcpy(&four, bytes, 4);
        four = ((four << 4) & 0xF0F0F0F0u) | ((four >> 4) & 0x0F0F0F0Fu);
        __builtin_memcpy(to, &four, 4);
    }
    count %= 4;
#endif
    for (unsigned i = 0; i < count; i++)
        to[i] = (unsigned char)((bytes[i] << 4) | (bytes[i] >> 4));
}

/* Output bytes from to from + count of a palette row: the input's bytes
 * (nibbles swapped for 4-bit rows), then zeros up to the row's length. */
static void palette_row_part(const unsigned char *row, unsigned row_bytes, int four_bit,
                             unsigned from, unsigned count, unsigned char *to)
{
    unsigned pixels = from < row_bytes ? smaller(count, row_bytes - from) : 0;
    const unsigned char *bytes = row + from;
    if (four_bit)
        swap_nibbles(bytes, to, pixels);
    else
        memcpy(to, bytes, pixels);
    memset(to + pixels, 0, count - pixels);
}

/* The conversion of a direct-colour image's input row into its output
 * pixels: 3 bytes each, or 4 in a file with alpha. */
typedef void (*row_conversion)(const unsigned char *pixels, unsigned char *out, int width);

/* 16-bit pixels with the alpha the output files carry. */
static void tim_row_to_output_bgra(const unsigned char *pixels, unsigned char *out, int width)
{
    tim_row_to_bgra(pixels, out, width, output_alpha);
}

/* One output row of a direct-colour image, length bytes: its pixels
 * (colour_bytes), then zeros. */
static void direct_row(const unsigned char *pixels, int width, row_conversion convert,
                       unsigned colour_bytes, unsigned length, unsigned char *to)
{
    convert(pixels, to, width);
    memset(to + colour_bytes, 0, length - colour_bytes);
}

/* A row that the window's start cuts is made whole here, once, and
 * copied in its parts. */
static unsigned char cut_row[OUTPUT_ROW_MAX];

/* The two palette variants: rows read bottom first by seeking the input
 * backwards, a block of rows at a time (free on an EMS copy), and written
 * strictly forward. */
static void save_palette_image(FILE *input, int width, long height, int colours)
{
    struct out_window w = {create_output(), 0, 0, 0, 0};
    unsigned char header[BMP_HEADER_SIZE];
    unsigned table_size;
    make_header(header, width, height, colours, &table_size);
    copy_forward(&w, header, sizeof header);
    copy_forward(&w, &g_palette[0][0], table_size);
    dos_offset start = cache_ftell(input);
    int four_bit = colours == BMP_COLOURS_16;
    unsigned row_bytes = four_bit ? (unsigned)width / 2 : (unsigned)width;
    unsigned length = (unsigned)row_length(width, colours);
    long block_rows = row_bytes ? READ_BLOCK_SIZE / row_bytes : height;
    long block_first = height; /* first row in read_block; none yet */
    for (long r = height - 1; r >= 0 && length > 0; r--) {
        if (r < block_first) {
            block_first = r + 1 > block_rows ? r + 1 - block_rows : 0;
            read_block_at(input, start + (dos_offset)row_bytes * block_first,
                          (unsigned)(r + 1 - block_first) * row_bytes, block_first, row_bytes);
        }
        const unsigned char *row = read_block + (size_t)(r - block_first) * row_bytes;
        for (unsigned done = 0; done < length;) {
            unsigned room;
            unsigned char *to = room_after(&w, &room);
            unsigned part = smaller(length - done, room);
            palette_row_part(row, row_bytes, four_bit, done, part, to);
            w.high += part;
            done += part;
        }
    }
    write_window(&w);
    close_output(w.out);
    cache_fseek(input, pixel_rows_end(start, (dos_offset)row_bytes * height), SEEK_SET);
    key_prompt();
}

void save_4bit(FILE *input, int width, long height)
{
    save_palette_image(input, width, height, BMP_COLOURS_16);
}

void save_8bit(FILE *input, int width, long height)
{
    save_palette_image(input, width, height, BMP_COLOURS_256);
}

/* Reads the input strictly forward and places the rows by seeking the
 * output instead: the k-th input row lands at 54 + (height - 1 - k) * L.
 * The window fills from the end of the file back to its start, the header
 * last, and each full window is placed with one seek and one write. */
static void save_direct_image(FILE *input, int width, long height, unsigned row_bytes,
                              int colours, row_conversion convert)
{
    unsigned length = (unsigned)row_length(width, colours);
    unsigned colour_bytes =
        (DOS_UNIX_COMMAND_LINE && colours == BMP_COLOURS_16M_ALPHA ? 4u : 3u) * (unsigned)width;
    long end = BMP_HEADER_SIZE + (long)length * height;
    long last_window = (end - 1) / WRITE_BLOCK_SIZE * WRITE_BLOCK_SIZE;
    struct out_window w = {create_output(), last_window, end, end, 0};
    /* An image no pixel wide has rows of no bytes: one block takes them all. */
    long block_rows = row_bytes ? READ_BLOCK_SIZE / row_bytes : (height > 0 ? height : 1);
    for (long k = 0; k < height; k += block_rows) {
        long count = height - k < block_rows ? height - k : block_rows;
        held_stream = NULL;
        cache_fread_zeroed(read_block, (unsigned)count * row_bytes, input);
        for (long i = 0; i < count && length > 0; i++) {
            const unsigned char *row = read_block + (size_t)i * row_bytes;
            unsigned room;
            unsigned char *to_end = room_before(&w, &room);
            if (room >= length) {
                direct_row(row, width, convert, colour_bytes, length, to_end - length);
                w.low -= length;
            } else {
                direct_row(row, width, convert, colour_bytes, length, cut_row);
                copy_backward(&w, cut_row, length);
            }
        }
    }
    unsigned char header[BMP_HEADER_SIZE];
    unsigned table_size;
    make_header(header, width, height, colours, &table_size);
    copy_backward(&w, header, sizeof header);
    write_window(&w);
    close_output(w.out);
    key_prompt();
}

void save_16bit(FILE *input, int width, long height)
{
    unsigned row_bytes = 2u * (unsigned)width;
    if (DOS_UNIX_COMMAND_LINE && output_alpha != TIM_ALPHA_NONE)
        save_direct_image(input, width, height, row_bytes, BMP_COLOURS_16M_ALPHA,
                          tim_row_to_output_bgra);
    else
        save_direct_image(input, width, height, row_bytes, BMP_COLOURS_16M, tim_row_to_bgr);
}

/* Only the search of any file reads 24-bit images: the DOS program has
 * none to save. */
void save_24bit(FILE *input, int width, long height)
{
    if (DOS_UNIX_COMMAND_LINE)
        save_direct_image(input, width, height, pixel_rows_24bit_row_bytes, BMP_COLOURS_16M,
                          rgb_row_to_bgr);
}
