#include "image/bmp_writer.h"

#include "cache/input_cache.h"
#include "driver/prompt.h"
#include "driver/run.h"
#include "driver/run_state.h"
#include "driver/texts.h"
#include "image/tim_colour.h"
#include "platform/dos.h"

#include <string.h>

/* The 256-colour header of an image without pixels. */
const unsigned char bmp_header_template[BMP_HEADER_SIZE] = {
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

/* One output row at most: 1024 pixels of 3 bytes. */
enum { OUTPUT_ROW_MAX = ROW_MAX_PIXELS_16BIT * 3 };

/* The save paths move rows in blocks: several input rows are read with one
 * seek and one read, several output rows written with one write (and, for
 * 24-bit files, one seek), so a large image costs a few dozen calls of the
 * file system instead of a few per row. Each block holds at least the
 * widest row. The DOS program keeps all of itself in one 64 KiB segment:
 * there a block is one row, 2 KiB and 3 KiB as the row buffers were; the
 * host build reads 32 KiB and writes 64 KiB at a time. */
#ifdef GRELVO_DOS
enum { READ_BLOCK_SIZE = ROW_MAX_BYTES, WRITE_BLOCK_SIZE = OUTPUT_ROW_MAX };
#else
enum { READ_BLOCK_SIZE = 32768, WRITE_BLOCK_SIZE = 65536 };
#endif

static unsigned char read_block[READ_BLOCK_SIZE];
static unsigned char write_block[WRITE_BLOCK_SIZE];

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
    return (3L * width + 3) / 4 * 4;
}

void make_output_name(int index)
{
    char *name = strrchr(out_path, DOS_SEPARATOR);
    name = name ? name + 1 : out_path + 2; /* a bare drive: "B:" */
    size_t room = sizeof out_path - (size_t)(name - out_path);
    if (index < 0) {
        snprintf(name, room, "%s%s", in_name, ".bmp");
        return;
    }
    /* Five characters of an 8.3 name leave room for the number; a longer
     * host name keeps all of itself, so two long names that share their
     * first five characters never write over each other's images. */
    size_t kept = strlen(in_name) > 8 ? strlen(in_name) : 5;
    snprintf(name, room, "%.*s%03u%s", (int)kept, in_name, (unsigned)index, ".bmp");
}

/* A file that could not be finished is removed rather than left looking
 * like a complete picture. */
static void fail_output(FILE *out, enum text_id message)
{
    fclose(out);
    dos_remove_file(out_path);
    dos_output_file(NULL);
    finish_run(text_get(message), EXIT_STATUS_ERROR);
}

FILE *create_output(void)
{
    FILE *out = cache_fopen(out_path, "wb");
    if (!out)
        finish_run(text_get(TEXT_CANNOT_CREATE), EXIT_STATUS_ERROR);
    dos_output_file(out_path);
#ifndef GRELVO_DOS
    /* The save paths hand over whole blocks of rows; a stream buffer
     * would only split each block into two writes. The DOS library keeps
     * its own small buffer (and has no setvbuf). */
    setvbuf(out, NULL, _IONBF, 0);
#endif
    return out;
}

void write_or_fail(const void *data, unsigned size, unsigned count, FILE *out)
{
    if (fwrite(data, size, count, out) != count)
        fail_output(out, TEXT_CANNOT_WRITE);
}

/* Buffered bytes reach the disk at the close: a failure there is a failed
 * write too. */
static void close_output(FILE *out)
{
    if (fflush(out) != 0 || ferror(out))
        fail_output(out, TEXT_CANNOT_WRITE);
    if (fclose(out) != 0) {
        dos_remove_file(out_path);
        dos_output_file(NULL);
        finish_run(text_get(TEXT_CANNOT_WRITE), EXIT_STATUS_ERROR);
    }
    dos_output_file(NULL);
}

void bmp_write_header(FILE *out, int width, long height, int colours)
{
    unsigned long table_size;
    if (colours == BMP_COLOURS_16)
        table_size = 16 * 4;
    else if (colours == BMP_COLOURS_256)
        table_size = 256 * 4;
    else if (colours == BMP_COLOURS_24BIT)
        table_size = 0;
    else
        return;
    unsigned char header[BMP_HEADER_SIZE];
    memcpy(header, bmp_header_template, sizeof header);
    put_le32(header + 18, (unsigned long)width);
    put_le32(header + 22, (unsigned long)height);
    unsigned long data_offset = BMP_HEADER_SIZE + table_size;
    unsigned long image_size = (unsigned long)row_length(width, colours) * (unsigned long)height;
    if (colours != BMP_COLOURS_256) {
        put_le16(header + 28, colours == BMP_COLOURS_16 ? 4 : 24);
        put_le32(header + 10, data_offset);
    }
    put_le32(header + 34, image_size);
    put_le32(header + 2, data_offset + image_size);
    write_or_fail(header, 1, sizeof header, out);
    if (table_size)
        write_or_fail(g_palette, 1, (unsigned)table_size, out);
}

/* Reads count bytes; what a short read did not deliver is zero. */
static void read_rows(FILE *input, unsigned char *rows, unsigned count)
{
    unsigned got = cache_fread(rows, 1, count, input);
    if (got < count)
        memset(rows + got, 0, count - got);
}

/* Output rows gathered in write_block, written at once. */
struct row_writer {
    FILE *out;
    unsigned length;   /* bytes a row */
    unsigned capacity; /* rows a block */
    unsigned filled;   /* rows waiting */
};

static void flush_rows(struct row_writer *writer)
{
    if (writer->filled > 0)
        write_or_fail(write_block, 1, writer->filled * writer->length, writer->out);
    writer->filled = 0;
}

/* The two palette variants: rows read bottom first by seeking the input
 * backwards, a block of rows at a time (free on an EMS copy), and written
 * strictly forward. */
static void save_palette_image(FILE *input, int width, long height, int colours)
{
    FILE *out = create_output();
    bmp_write_header(out, width, height, colours);
    long start = cache_ftell(input);
    int four_bit = colours == BMP_COLOURS_16;
    unsigned row_bytes = four_bit ? (unsigned)width / 2 : (unsigned)width;
    struct row_writer writer = {out, (unsigned)row_length(width, colours), 0, 0};
    /* An image no pixel wide has rows of no bytes: one block takes them all. */
    writer.capacity = writer.length ? WRITE_BLOCK_SIZE / writer.length : 1;
    /* The bytes past each row's pixels stay zero. */
    memset(write_block, 0, (size_t)writer.capacity * writer.length);
    long block_rows = row_bytes ? READ_BLOCK_SIZE / row_bytes : height;
    long block_first = height; /* first row in read_block; none yet */
    for (long r = height - 1; r >= 0; r--) {
        if (r < block_first) {
            block_first = r + 1 > block_rows ? r + 1 - block_rows : 0;
            cache_fseek(input, start + (long)row_bytes * block_first, SEEK_SET);
            read_rows(input, read_block, (unsigned)(r + 1 - block_first) * row_bytes);
        }
        const unsigned char *row = read_block + (size_t)(r - block_first) * row_bytes;
        unsigned char *slot = write_block + (size_t)writer.filled * writer.length;
        if (four_bit) /* TIM keeps the left pixel in the low half */
            for (unsigned i = 0; i < row_bytes; i++)
                slot[i] = (unsigned char)((row[i] << 4) | (row[i] >> 4));
        else
            memcpy(slot, row, row_bytes);
        if (++writer.filled == writer.capacity)
            flush_rows(&writer);
    }
    flush_rows(&writer);
    close_output(out);
    cache_fseek(input, start + (long)row_bytes * height, SEEK_SET);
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
 * A block of consecutive input rows fills consecutive output rows from the
 * block's end back to its start, so it is placed with one seek and one
 * write. */
void save_16bit(FILE *input, int width, long height)
{
    FILE *out = create_output();
    bmp_write_header(out, width, height, BMP_COLOURS_24BIT);
    unsigned length = (unsigned)row_length(width, BMP_COLOURS_24BIT);
    unsigned row_bytes = 2u * (unsigned)width;
    /* An image no pixel wide has rows of no bytes: one block takes them all. */
    long block_rows = length ? WRITE_BLOCK_SIZE / length : (height > 0 ? height : 1);
    long read_rows_at_once = row_bytes ? READ_BLOCK_SIZE / row_bytes : block_rows;
    if (block_rows > read_rows_at_once)
        block_rows = read_rows_at_once;
    memset(write_block, 0, (size_t)block_rows * length);
    for (long k = 0; k < height; k += block_rows) {
        long count = height - k < block_rows ? height - k : block_rows;
        read_rows(input, read_block, (unsigned)count * row_bytes);
        for (long i = 0; i < count; i++)
            tim_row_to_bgr(read_block + (size_t)i * row_bytes,
                           write_block + (size_t)(count - 1 - i) * length, width);
        fseek(out, BMP_HEADER_SIZE + (long)length * (height - k - count), SEEK_SET);
        write_or_fail(write_block, 1, (unsigned)count * length, out);
    }
    close_output(out);
    key_prompt();
}
