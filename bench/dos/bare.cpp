/* BARE.COM, the yardstick of the DOS benchmark (bench/dos_bench.py): the
 * work of grelvo's timed cases and nothing more, done as directly as this
 * machine allows, for TIM files of one colour table (4-bit, 8-bit) or
 * none (16-bit):
 *
 *   BARE.COM V4|V8|V16 DUMP FILE...    shows each file on the PC-9821's
 *                                      256-colour screen, which it enters
 *                                      and leaves as grelvo does; DUMP (or
 *                                      "-" for none) gets the screen's
 *                                      bytes, rows 0-463, after the last
 *                                      image
 *   BARE.COM C4|C8|C16 FOLDER FILE...  writes each file's BMP into FOLDER,
 *                                      named and laid out as grelvo's
 *
 * Files are read with DOS reads of 12,800 bytes straight into the rows'
 * buffer, and only the rows the screen shows; BMP files are written in
 * blocks of up to 19,200 bytes, strictly forward (the rows read bottom
 * first). Rows go into screen memory with one bank switch and one string
 * copy of double words for each bank they touch: all the rows of one read
 * at once, for palette images (which V4 and V8 take 640 pixels wide).
 * V4 and V8 only copy rows (V4 unpacks two pixels a byte through a table
 * of words); V16 quantises each row to the colour cube with grelvo's
 * randomised error diffusion, bit for bit, in one loop of table look-ups
 * straight from the 16-bit words, and steps the random generator over the
 * rows below the screen in one step a row. C4 swaps nibbles through a
 * table; C16 converts through the 5-bit table. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/dos/dos_regs.h"
#include "platform/dos/libc_internal.h"
#include "platform/hw.h"
#include "platform/kit.h"

namespace {

enum {
    SCREEN_WIDTH = 640,
    SCREEN_ROWS = 464,
    BANK_SIZE = 32768,
    IN_SIZE = 12800,
    OUT_SIZE = 19200,
    BMP_HEADER = 54,
    CUBE_STEP = 51
};

unsigned char in_buffer[IN_SIZE];
unsigned char out_buffer[OUT_SIZE + 4]; /* a row's last double word may reach 3 bytes past */
unsigned char row[SCREEN_WIDTH];
unsigned char palette[256][4]; /* blue, green, red, 0 */

/* c * 255 / 31, cut off. */
unsigned char channel_8bit[32];

/* The image being worked on. */
struct image {
    int handle;
    int depth;         /* 4, 8 or 16 */
    int entries;       /* colours in its table */
    long pixels;       /* file offset of the first pixel */
    unsigned width;    /* in pixels */
    unsigned height;
    unsigned row_bytes;
};

unsigned read_le16(const unsigned char *at)
{
    return at[0] | at[1] << 8;
}

void put_le32(unsigned char *at, unsigned long value)
{
    for (int i = 0; i < 4; i++)
        at[i] = (unsigned char)(value >> (8 * i));
}

void read_exactly(int handle, void *to, unsigned count)
{
    if (dos_read(handle, to, count) != (long)count) {
        printf("short read\n");
        exit(2);
    }
}

/* Opens path and reads its headers and colour table into palette. */
int open_image(const char *path, struct image *im)
{
    im->handle = dos_open(path, 0);
    if (im->handle < 0)
        return -1;
    unsigned char header[20];
    read_exactly(im->handle, header, 8);
    unsigned flags = read_le16(header + 4);
    long at = 8;
    im->depth = (flags & 3) == 0 ? 4 : (flags & 3) == 1 ? 8 : 16;
    im->entries = 0;
    if (flags & 8) {
        read_exactly(im->handle, header, 12);
        unsigned long length = read_le16(header) | (unsigned long)read_le16(header + 2) << 16;
        im->entries = (int)read_le16(header + 8);
        read_exactly(im->handle, in_buffer, 2 * (unsigned)im->entries);
        for (int i = 0; i < im->entries; i++) {
            unsigned colour = read_le16(in_buffer + 2 * i);
            palette[i][0] = channel_8bit[(colour >> 10) & 31];
            palette[i][1] = channel_8bit[(colour >> 5) & 31];
            palette[i][2] = channel_8bit[colour & 31];
            palette[i][3] = 0;
        }
        at += (long)length;
        dos_seek(im->handle, at, SEEK_SET);
    }
    read_exactly(im->handle, header, 12);
    im->pixels = at + 12;
    unsigned units = read_le16(header + 8);
    im->height = read_le16(header + 10);
    im->width = units * (im->depth == 4 ? 4 : im->depth == 8 ? 2 : 1);
    im->row_bytes = 2 * units;
    return 0;
}

/* ---------------------------------------------------------- the screen */

unsigned saved_mode;
int saved_9a0_bit;

void mode_sequence(const unsigned char *ports)
{
    for (int i = 0; i < 5; i++)
        port_write(0x6A, ports[i]);
}

void enter_screen(void)
{
    static const unsigned char enter[5] = {0x01, 0x07, 0x21, 0x69, 0x06};
    kit_bios30_enter();
    port_write(0x9A0, 0x0A);
    saved_9a0_bit = port_read(0x9A0) & 1;
    saved_mode = kit_display_mode(0, 0);
    kit_text_hide();
    kit_display_mode(0xFFFF, 0x310C);
    mode_sequence(enter);
    kit_graph_show();
}

void leave_screen(void)
{
    static const unsigned char leave[5] = {0x07, 0x68, 0x20, 0x06, 0x01};
    kit_display_mode(0xFFFF, saved_mode);
    mode_sequence(leave);
    kit_graph_clear();
    port_write(0xA2, 0x47);
    port_write(0xA0, 0x28);
    kit_bios30_leave();
    kit_text_show();
}

void palette_entry(int index, int green, int red, int blue)
{
    port_write(0xA8, (unsigned char)index);
    port_write(0xAA, (unsigned char)green);
    port_write(0xAC, (unsigned char)red);
    port_write(0xAE, (unsigned char)blue);
}

void select_bank(unsigned bank)
{
    memory_write_word(0xE000, 0x0004, bank);
}

/* count bytes (a multiple of 4) to offset of the window. */
void window_copy(unsigned offset, const unsigned char *from, unsigned count)
{
    unsigned long di = offset, dwords = count / 4;
    asm volatile("pushw %%es\n\t"
                 "movw %w3, %%es\n\t"
                 "rep movsl\n\t"
                 "popw %%es"
                 : "+S"(from), "+D"(di), "+c"(dwords)
                 : "r"(0xA800u)
                 : "memory");
}

/* count bytes (a multiple of 4) from the screen's linear offset on: one
 * bank switch and one copy for each bank they touch. */
void put_span(unsigned long offset, const unsigned char *bytes, unsigned long count)
{
    while (count > 0) {
        unsigned start = (unsigned)(offset & 0x7FFF);
        unsigned part = count < BANK_SIZE - start ? (unsigned)count : BANK_SIZE - start;
        select_bank((unsigned)(offset >> 15));
        window_copy(start, bytes, part);
        offset += part;
        bytes += part;
        count -= part;
    }
}

/* A row of 640 bytes at screen row y (0-463). */
void put_row(unsigned y, const unsigned char *bytes)
{
    put_span((unsigned long)y * SCREEN_WIDTH, bytes, SCREEN_WIDTH);
}

void dump_screen(const char *path)
{
    int out = dos_create(path);
    for (unsigned y = 0; y < SCREEN_ROWS; y++) {
        unsigned long offset = (unsigned long)y * SCREEN_WIDTH;
        unsigned start = (unsigned)(offset & 0x7FFF);
        unsigned first = BANK_SIZE - start < (unsigned)SCREEN_WIDTH ? BANK_SIZE - start : (unsigned)SCREEN_WIDTH;
        select_bank((unsigned)(offset >> 15));
        memory_read(0xA800, start, row, first);
        if (first < SCREEN_WIDTH) {
            select_bank((unsigned)(offset >> 15) + 1);
            memory_read(0xA800, 0, row + first, SCREEN_WIDTH - first);
        }
        dos_write(out, row, SCREEN_WIDTH);
    }
    dos_close_handle(out);
}

/* -------------------------------------------------- the palette images */

/* Two 4-bit bytes' four pixels as a double word: the first byte's
 * pixels in the low half, the second's in the high half. */
unsigned long pixels_of_first[256], pixels_of_second[256];

/* count bytes of 4-bit pixels (an even number) into 2 x count bytes. */
void unpack_4bit(const unsigned char *from, unsigned char *to, unsigned count)
{
    unsigned long pairs = count / 2;
    asm volatile("1:\n\t"
                 "lodsw\n\t"
                 "movzbl %%ah, %%edx\n\t"
                 "movzbl %%al, %%eax\n\t"
                 "movl %c[first](,%%eax,4), %%eax\n\t"
                 "orl %c[second](,%%edx,4), %%eax\n\t"
                 "stosl\n\t"
                 "loop 1b"
                 : "+S"(from), "+D"(to), "+c"(pairs)
                 : [first] "i"(pixels_of_first), [second] "i"(pixels_of_second)
                 : "eax", "edx", "memory", "cc");
}

/* The screen row of image row r, or -1 off the screen: palette images are
 * centred on row 224 and never raised. */
int screen_row(const struct image *im, unsigned r)
{
    long y = 224 - (long)(im->height / 2) + r;
    return y >= 0 && y < SCREEN_ROWS ? (int)y : -1;
}

/* Rows 640 wide lie one after another on the screen: each read's rows go
 * in one span (4-bit rows unpacked into out_buffer first). */
void show_palette_image(const struct image *im)
{
    if (im->width != SCREEN_WIDTH) {
        printf("V4 and V8 take images 640 pixels wide\n");
        exit(2);
    }
    for (int i = 0; i < im->entries; i++)
        palette_entry(i, palette[i][1], palette[i][2], palette[i][0]);
    unsigned first = 0;
    while (first < im->height && screen_row(im, first) < 0)
        first++;
    unsigned last = first;
    while (last < im->height && screen_row(im, last) >= 0)
        last++;
    unsigned chunk_rows = IN_SIZE / im->row_bytes;
    if (im->depth == 4 && chunk_rows > OUT_SIZE / SCREEN_WIDTH)
        chunk_rows = OUT_SIZE / SCREEN_WIDTH;
    dos_seek(im->handle, im->pixels + (long)first * im->row_bytes, SEEK_SET);
    for (unsigned r = first; r < last; r += chunk_rows) {
        unsigned rows = last - r < chunk_rows ? last - r : chunk_rows;
        read_exactly(im->handle, in_buffer, rows * im->row_bytes);
        const unsigned char *bytes = in_buffer;
        if (im->depth == 4) {
            unpack_4bit(in_buffer, out_buffer, rows * im->row_bytes);
            bytes = out_buffer;
        }
        put_span((unsigned long)screen_row(im, r) * SCREEN_WIDTH, bytes,
                 (unsigned long)rows * SCREEN_WIDTH);
    }
}

/* ------------------------------------------------ the 16-bit diffusion */

/* By the 5-bit channel c and the error e carried into it, at [c * 64 + e]:
 * the channel's share of the cube index (its level times 36, 6 or 1) in
 * the low byte, the error the level leaves in the high byte. */
unsigned short quantised_blue[32 * 64], quantised_green[32 * 64], quantised_red[32 * 64];
/* The error share that goes right, at [choice * 64 + error]. */
unsigned char error_share[4 * 64];
unsigned long random_state = 1;
/* x -> x * a + c, as 640 steps of the generator. */
unsigned long row_step_multiplier, row_step_increment;

void make_diffusion_tables(void)
{
    for (unsigned c = 0; c < 32; c++)
        for (unsigned e = 0; e < 64; e++) {
            unsigned v = channel_8bit[c] + e;
            unsigned level = v / CUBE_STEP > 5 ? 5 : v / CUBE_STEP;
            unsigned error = (v - CUBE_STEP * level) << 8;
            quantised_blue[c * 64 + e] = (unsigned short)(error | 36 * level);
            quantised_green[c * 64 + e] = (unsigned short)(error | 6 * level);
            quantised_red[c * 64 + e] = (unsigned short)(error | level);
        }
    for (unsigned e = 0; e < 64; e++) {
        error_share[0 * 64 + e] = error_share[1 * 64 + e] = (unsigned char)(e >> 1);
        error_share[2 * 64 + e] = (unsigned char)(3 * (e >> 2));
        error_share[3 * 64 + e] = (unsigned char)(e >> 2);
    }
    row_step_multiplier = 1;
    row_step_increment = 0;
    for (int i = 0; i < SCREEN_WIDTH; i++) {
        row_step_multiplier *= 22695477u;
        row_step_increment = row_step_increment * 22695477u + 1u;
    }
    for (int k = 0, b = 0; b < 6; b++)
        for (int g = 0; g < 6; g++)
            for (int r = 0; r < 6; r++)
                palette_entry(k++, g * CUBE_STEP, r * CUBE_STEP, b * CUBE_STEP);
}

/* A row of 640 pixels into row. The choice of a pixel is bits 8-9 of the
 * generator's number, bits 24-25 of its state: times 64, its bits 18-23
 * masked. ECX, EBX and EDX carry the blue, green and red errors into the
 * next pixel, and then hold the pixel's table entries; EBP counts from
 * -640 up to 0 (saved: it is the frame pointer). */
void diffuse_row(const unsigned short *words)
{
    asm volatile("pushl %%ebp\n\t"
                 "movl $-640, %%ebp\n\t"
                 "xorl %%ecx, %%ecx\n\t"
                 "xorl %%ebx, %%ebx\n\t"
                 "xorl %%edx, %%edx\n"
                 "1:\n\t"
                 "movzwl (%%esi,%%ebp,2), %%eax\n\t"
                 "movl %%eax, %%edi\n\t"
                 "shrl $4, %%edi\n\t"
                 "andl $0x7C0, %%edi\n\t"
                 "orl %%ecx, %%edi\n\t"
                 "movzwl %c[blue](,%%edi,2), %%ecx\n\t"
                 "leal (%%eax,%%eax), %%edi\n\t"
                 "andl $0x7C0, %%edi\n\t"
                 "orl %%ebx, %%edi\n\t"
                 "movzwl %c[green](,%%edi,2), %%ebx\n\t"
                 "shll $6, %%eax\n\t"
                 "andl $0x7C0, %%eax\n\t"
                 "orl %%edx, %%eax\n\t"
                 "movzwl %c[red](,%%eax,2), %%edx\n\t"
                 "leal (%%ecx,%%ebx), %%eax\n\t"
                 "addl %%edx, %%eax\n\t"
                 "movb %%al, %c[row]+640(%%ebp)\n\t"
                 "imull $22695477, %[state], %%edi\n\t"
                 "incl %%edi\n\t"
                 "movl %%edi, %[state]\n\t"
                 "shrl $18, %%edi\n\t"
                 "andl $0xC0, %%edi\n\t"
                 "movzbl %%ch, %%ecx\n\t"
                 "movzbl %c[share](%%edi,%%ecx), %%ecx\n\t"
                 "movzbl %%bh, %%ebx\n\t"
                 "movzbl %c[share](%%edi,%%ebx), %%ebx\n\t"
                 "movzbl %%dh, %%edx\n\t"
                 "movzbl %c[share](%%edi,%%edx), %%edx\n\t"
                 "incl %%ebp\n\t"
                 "jnz 1b\n\t"
                 "popl %%ebp"
                 : [state] "+m"(random_state)
                 : "S"(words + SCREEN_WIDTH), [blue] "i"(quantised_blue),
                   [green] "i"(quantised_green), [red] "i"(quantised_red),
                   [share] "i"(error_share), [row] "i"(row)
                 : "eax", "ebx", "ecx", "edx", "edi", "memory", "cc");
}

void show_16bit_image(const struct image *im)
{
    if (im->width != SCREEN_WIDTH) {
        printf("V16 takes images 640 pixels wide\n");
        exit(2);
    }
    /* True-colour images are centred and raised to row 0. */
    unsigned top = im->height / 2 > 224 ? 0 : 224 - im->height / 2;
    unsigned shown = im->height < SCREEN_ROWS - top ? im->height : SCREEN_ROWS - top;
    unsigned chunk_rows = IN_SIZE / im->row_bytes;
    dos_seek(im->handle, im->pixels, SEEK_SET);
    for (unsigned r = 0; r < shown; r += chunk_rows) {
        unsigned rows = shown - r < chunk_rows ? shown - r : chunk_rows;
        read_exactly(im->handle, in_buffer, rows * im->row_bytes);
        for (unsigned i = 0; i < rows; i++) {
            diffuse_row((const unsigned short *)(in_buffer + i * im->row_bytes));
            put_row(top + r + i, row);
        }
    }
    for (unsigned r = shown; r < im->height; r++)
        random_state = random_state * row_step_multiplier + row_step_increment;
}

/* ---------------------------------------------------------- BMP files */

unsigned char swapped_nibbles[256];
/* A 16-bit colour's bytes as part of a double word blue, green, red, x:
 * its red from the low byte, its blue from the high byte. */
unsigned long red_of_low[256], blue_of_high[256];

/* count bytes, a multiple of 4. */
void copy_dwords(const unsigned char *from, unsigned char *to, unsigned count)
{
    unsigned long dwords = count / 4;
    asm volatile("rep movsl" : "+S"(from), "+D"(to), "+c"(dwords) : : "memory");
}

/* count bytes (a multiple of 4) with their halves swapped. */
void swap_nibbles(const unsigned char *from, unsigned char *to, unsigned count)
{
    unsigned long dwords = count / 4;
    asm volatile("1:\n\t"
                 "lodsl\n\t"
                 "xlatb\n\t"
                 "rorl $8, %%eax\n\t"
                 "xlatb\n\t"
                 "rorl $8, %%eax\n\t"
                 "xlatb\n\t"
                 "rorl $8, %%eax\n\t"
                 "xlatb\n\t"
                 "rorl $8, %%eax\n\t"
                 "stosl\n\t"
                 "loop 1b"
                 : "+S"(from), "+D"(to), "+c"(dwords)
                 : "b"(swapped_nibbles)
                 : "eax", "memory", "cc");
}

/* count 16-bit colours into blue, green, red bytes; each pixel's double
 * word also writes the byte after it, which the next pixel (or the row's
 * padding, or the buffer's spare bytes) takes. */
void colours_to_bgr(const unsigned char *from, unsigned char *to, unsigned count)
{
    unsigned long pixels = count;
    asm volatile("1:\n\t"
                 "lodsw\n\t"
                 "movzbl %%al, %%ebx\n\t"
                 "movl %c[red](,%%ebx,4), %%edx\n\t"
                 "movzbl %%ah, %%ebx\n\t"
                 "orl %c[blue](,%%ebx,4), %%edx\n\t"
                 "movzwl %%ax, %%ebx\n\t"
                 "shrl $5, %%ebx\n\t"
                 "andl $31, %%ebx\n\t"
                 "movb %c[channel](%%ebx), %%dh\n\t"
                 "movl %%edx, (%%edi)\n\t"
                 "addl $3, %%edi\n\t"
                 "loop 1b"
                 : "+S"(from), "+D"(to), "+c"(pixels)
                 : [red] "i"(red_of_low), [blue] "i"(blue_of_high), [channel] "i"(channel_8bit)
                 : "eax", "ebx", "edx", "memory", "cc");
}

unsigned bmp_row_length(const struct image *im)
{
    unsigned bits = im->depth == 16 ? 24 : im->depth;
    return (im->width * bits + 31) / 32 * 4;
}

void write_header(int out, const struct image *im)
{
    unsigned table = im->depth == 4 ? 64 : im->depth == 8 ? 1024 : 0;
    unsigned long image_size = (unsigned long)bmp_row_length(im) * im->height;
    unsigned char h[BMP_HEADER];
    memset(h, 0, sizeof h);
    h[0] = 'B';
    h[1] = 'M';
    put_le32(h + 2, BMP_HEADER + table + image_size);
    put_le32(h + 10, BMP_HEADER + table);
    h[14] = 40;
    put_le32(h + 18, im->width);
    put_le32(h + 22, im->height);
    h[26] = 1;
    h[28] = (unsigned char)(im->depth == 16 ? 24 : im->depth);
    put_le32(h + 34, image_size);
    dos_write(out, h, sizeof h);
    if (table)
        dos_write(out, palette, table);
}

/* Row i of in_buffer as BMP bytes at to, length bytes with the padding. */
void bmp_row(const struct image *im, unsigned i, unsigned char *to, unsigned length)
{
    const unsigned char *from = in_buffer + i * im->row_bytes;
    unsigned content = im->depth == 16 ? 3 * im->width : im->row_bytes;
    if (im->depth == 8)
        copy_dwords(from, to, (content + 3) & ~3u);
    else if (im->depth == 4)
        swap_nibbles(from, to, (content + 3) & ~3u);
    else
        colours_to_bgr(from, to, im->width);
    memset(to + content, 0, length - content);
}

void save_image(const struct image *im, const char *folder, const char *path)
{
    const char *name = strrchr(path, '\\') ? strrchr(path, '\\') + 1 : path;
    char out_name[80];
    unsigned n = 0;
    for (const char *p = folder; *p && n < 60; p++)
        out_name[n++] = *p;
    out_name[n++] = '\\';
    for (const char *p = name; *p && *p != '.' && n < 72; p++)
        out_name[n++] = *p;
    memcpy(out_name + n, ".BMP", 5);
    int out = dos_create(out_name);
    write_header(out, im);
    unsigned length = bmp_row_length(im);
    unsigned chunk_rows = OUT_SIZE / length < IN_SIZE / im->row_bytes ? OUT_SIZE / length
                                                                      : IN_SIZE / im->row_bytes;
    for (unsigned end = im->height; end > 0;) {
        unsigned rows = end < chunk_rows ? end : chunk_rows;
        unsigned first = end - rows;
        dos_seek(im->handle, im->pixels + (long)first * im->row_bytes, SEEK_SET);
        read_exactly(im->handle, in_buffer, rows * im->row_bytes);
        for (unsigned i = 0; i < rows; i++)
            bmp_row(im, rows - 1 - i, out_buffer + i * length, length);
        dos_write(out, out_buffer, rows * length);
        end = first;
    }
    dos_close_handle(out);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        printf("usage: BARE V4|V8|V16 DUMP FILE... or BARE C4|C8|C16 FOLDER FILE...\n");
        return 2;
    }
    for (unsigned c = 0; c < 32; c++)
        channel_8bit[c] = (unsigned char)(c * 255 / 31);
    for (unsigned b = 0; b < 256; b++) {
        pixels_of_first[b] = (b & 15) | (b >> 4) << 8;
        pixels_of_second[b] = pixels_of_first[b] << 16;
        swapped_nibbles[b] = (unsigned char)((b << 4) | (b >> 4));
        red_of_low[b] = (unsigned long)channel_8bit[b & 31] << 16;
        blue_of_high[b] = channel_8bit[(b >> 2) & 31];
    }
    int show = argv[1][0] == 'V';
    if (show) {
        enter_screen();
        if (strcmp(argv[1], "V16") == 0)
            make_diffusion_tables();
    }
    for (int i = 3; i < argc; i++) {
        struct image im;
        if (open_image(argv[i], &im) != 0) {
            printf("cannot open %s\n", argv[i]);
            continue;
        }
        if (!show)
            save_image(&im, argv[2], argv[i]);
        else if (im.depth == 16)
            show_16bit_image(&im);
        else
            show_palette_image(&im);
        dos_close_handle(im.handle);
    }
    if (show) {
        if (strcmp(argv[2], "-") != 0)
            dump_screen(argv[2]);
        leave_screen();
    }
    return 0;
}
