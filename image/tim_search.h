/* The test that tells a TIM image inside any file (a disc image, an
 * archive, an executable) from the bytes around it, and the fast search
 * for the identifier that finds its candidates.

-- Where the search looks

At every 4-byte boundary of the searched data whose four bytes are the
identifier 10 00 00 00. Everything else the test asks for must hold too,
or the place is no image: each field below is one a real image always
has, so that chance bytes (machine code, compressed or random data, a
file system's own structures) are never taken for one.

-- The test, on the bytes from the candidate's first byte S

    offset  size  field                 must be
    0       4     identifier            0x00000010
    4       4     flags                 bits 0-3, as the format defines
                                        them: 0x8 (4-bit with a colour
                                        table), 0x9 (8-bit with one), 0x2
                                        (16-bit), 0xA (16-bit with a
                                        colour-table block), 0x3 and 0xB
                                        (24-bit, the same); bits 4-31 are
                                        reserved and ignored, as the
                                        reader ignores them (real files
                                        have junk there). Or the whole
                                        word 0x0 or 0x1: 4-bit or 8-bit
                                        without a colour table
    8             the first block: the colour-table block when bit 3 is
                  set, else the pixel block

A block, at B (S + 8 for the first; S + 8 + the first's length for the
pixel block after a colour-table block):

    B + 0   4     length L              12 + 2 x w x h, up to
                                        TIM_SEARCH_SLACK bytes more
    B + 4   2     frame-buffer x        0 to 1023
    B + 6   2     frame-buffer y        0 to 511
    B + 8   2     w                     1 to 1024: entries a table, or
                                        the width in 16-bit units
    B + 10  2     h                     1 to 512: tables, or rows
    B + 12        2 x w x h bytes of data

So a block is no larger than the PlayStation's 1024 x 512 frame buffer
and starts inside it, as every texture and colour table does, and an
image is at most TIM_SEARCH_IMAGE_MAX bytes long. (A block need not end
inside it: real files place a 480-unit 24-bit image at x 640, which the
frame buffer wraps.) The slack allows for writers that pad a
block to a multiple of 4 bytes and count the padding; a length shorter
than the data is never taken. The image ends at the end of its last
block, S + 8 + the lengths of its blocks.

Blocks of images without pixels (w or h 0) are not taken: a real image
has some, and an all-zero run of bytes must not look like one. A 4-bit
or 8-bit image without a colour table has only its one block to hold
together, so its reserved flag bits must be clear too: a run of words
10 00 00 00 passes as such an image otherwise. */
#ifndef GRELVO_IMAGE_TIM_SEARCH_H
#define GRELVO_IMAGE_TIM_SEARCH_H

enum {
    TIM_SEARCH_HEADER = 20,     /* bytes the first look needs */
    TIM_SEARCH_BLOCK_HEAD = 12, /* a block's length, position and size */
    TIM_SEARCH_SLACK = 4,
    TIM_SEARCH_FB_WIDTH = 1024, /* the frame buffer, in 16-bit units */
    TIM_SEARCH_FB_HEIGHT = 512
};

/* The longest image the test takes: a colour-table block and a pixel
 * block that each fill the frame buffer, with their heads and slack. */
#define TIM_SEARCH_IMAGE_MAX                                                              \
    (8UL + 2UL * (TIM_SEARCH_BLOCK_HEAD + TIM_SEARCH_SLACK +                              \
                  2UL * TIM_SEARCH_FB_WIDTH * TIM_SEARCH_FB_HEIGHT))

enum tim_search_verdict {
    TIM_SEARCH_NONE,  /* no image starts here */
    TIM_SEARCH_MORE,  /* sound so far; the test needs `needed` bytes */
    TIM_SEARCH_IMAGE  /* an image of `length` bytes starts here */
};

/* What the test made of a candidate. */
struct tim_search_header {
    unsigned long needed; /* MORE: the bytes from S the test must see */
    unsigned long length; /* IMAGE: from S to the end of its last block */
    int mode;             /* bits 0-2 of the flags: 0 4-bit, 1 8-bit, 2 16-bit, 3 24-bit */
    unsigned width;       /* in pixels (24-bit: 2 per 3 bytes of a row) */
    unsigned height;
    unsigned tables;      /* colour tables; 0 without a colour-table block */
};

/* The test on the held bytes from S (held may be fewer than the image). */
enum tim_search_verdict tim_search_test(const unsigned char *at, unsigned long held,
                                        struct tim_search_header *found);

/* The offset from bytes of the first 4-byte boundary (bytes itself being
 * one) whose four bytes are 10 00 00 00, or count when there is none;
 * count is a multiple of 4. */
unsigned long tim_search_find_id(const unsigned char *bytes, unsigned long count);

/* The same, one word at a time with no wide registers (the DOS program's
 * way, and the yardstick of the tests), and by memchr for the first byte
 * (the way where no wide registers are known: the page); the benchmark
 * times all three. */
unsigned long tim_search_find_id_plain(const unsigned char *bytes, unsigned long count);
#ifndef GRELVO_DOS
unsigned long tim_search_find_id_memchr(const unsigned char *bytes, unsigned long count);
#endif

#endif
