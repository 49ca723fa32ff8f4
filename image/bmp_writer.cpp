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

static unsigned char input_row[ROW_MAX_BYTES];
static unsigned char output_row[OUTPUT_ROW_MAX];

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
    finish_run(text_get(message), EXIT_STATUS_ERROR);
}

FILE *create_output(void)
{
    FILE *out = cache_fopen(out_path, "wb");
    if (!out)
        finish_run(text_get(TEXT_CANNOT_CREATE), EXIT_STATUS_ERROR);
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
        finish_run(text_get(TEXT_CANNOT_WRITE), EXIT_STATUS_ERROR);
    }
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

/* Reads count bytes of a row; what a short read did not deliver is zero. */
static void read_row(FILE *input, unsigned char *row, unsigned count)
{
    unsigned got = cache_fread(row, 1, count, input);
    if (got < count)
        memset(row + got, 0, count - got);
}

/* The two palette variants: rows read bottom first by seeking the input
 * (free on an EMS copy), written strictly forward. */
static void save_palette_image(FILE *input, int width, long height, int colours)
{
    FILE *out = create_output();
    bmp_write_header(out, width, height, colours);
    long start = cache_ftell(input);
    int four_bit = colours == BMP_COLOURS_16;
    unsigned row_bytes = four_bit ? (unsigned)width / 2 : (unsigned)width;
    unsigned length = (unsigned)row_length(width, colours);
    memset(output_row, 0, length);
    for (long r = height - 1; r >= 0; r--) {
        cache_fseek(input, start + (long)row_bytes * r, SEEK_SET);
        read_row(input, output_row, row_bytes);
        if (four_bit) /* TIM keeps the left pixel in the low half */
            for (unsigned i = 0; i < row_bytes; i++)
                output_row[i] = (unsigned char)((output_row[i] << 4) | (output_row[i] >> 4));
        write_or_fail(output_row, 1, length, out);
    }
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

/* Reads the input strictly forward and places each row by seeking the
 * output instead: the k-th input row lands at 54 + (height - k) * L. */
void save_16bit(FILE *input, int width, long height)
{
    FILE *out = create_output();
    bmp_write_header(out, width, height, BMP_COLOURS_24BIT);
    long length = row_length(width, BMP_COLOURS_24BIT);
    unsigned row_bytes = 2u * (unsigned)width;
    memset(output_row, 0, (size_t)length);
    fseek(out, length * (height + 1), SEEK_CUR);
    for (long k = 0; k < height; k++) {
        read_row(input, input_row, row_bytes);
        tim_row_to_bgr(input_row, output_row, width);
        fseek(out, -2 * length, SEEK_CUR);
        write_or_fail(output_row, 1, (unsigned)length, out);
    }
    close_output(out);
    key_prompt();
}
