/* The test that tells a TIM image inside any file (a disc image, an
 * archive, an executable) from the bytes around it, and the fast search
 * for the identifier that finds its candidates.

-- Where the search looks

At every byte of the searched data whose four bytes from there are the
identifier 10 00 00 00 (or, with --scan-align=4, at every 4-byte boundary
only). Everything else the test asks for must hold too, or the place is
no image: each field below is one a real image always has, so that chance
bytes (machine code, compressed or random data, a file system's own
structures) are never taken for one.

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

A block's head, at B (S + 8 for the first; S + 8 + the first's length for
the pixel block after a colour-table block):

    B + 0   4     length L              see the lengths below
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
frame buffer wraps.)

-- The lengths, as the PlayStation reads them

Its loader takes a block's size from w and h; a block's length only
leads to the next block. So the lengths real writers leave are taken:

    colour-table block  12 + 2 w h (exact), or up to TIM_SEARCH_SLACK
                        bytes more (padding counted); or, in a 4-bit or
                        8-bit image, w and h both 0 and L 12 plus a whole
                        number of 16-colour (4-bit) or 256-colour (8-bit)
                        tables
    pixel block         12 + 2 w h, or up to TIM_SEARCH_SLACK bytes
                        more; or 2 w h (the head left out); or any
                        length at all when the colour-table block before
                        it is exact (its length, entries and count agree:
                        that header already holds the image together)

A pixel block without a colour-table block before it holds the image
together with the flags word alone, so it is taken padded or headless only
when the flags' bits 4-31 are clear, and headless only at 16 and 24 bits
(a 4-bit or 8-bit image's word is then 0 or 1, and 10 00 00 00 with a
zero word is common): otherwise tables of small 16-bit numbers in programs
and libraries pass as images, at one byte or another.

A length shorter than the data is never taken otherwise. The image ends
at the end of its pixel data, S + P + 12 + 2 w h, or, for a pixel block
padded within the slack, at the end of that block; every form but the
exact one is said (tim_search_header.inexact).

A pixel block without pixels (w or h 0) is taken in a 4-bit or 8-bit
image with a colour table: a palette image, which the reader saves as
swatches of its tables. Other blocks without pixels or tables are not
taken: a real image has some, and an all-zero run of bytes must not look
like one. A 4-bit or 8-bit image without a colour table has only its one
block to hold together, so its reserved flag bits must be clear too: a
run of words 10 00 00 00 passes as such an image otherwise.

-- Close candidates

A candidate whose identifier, flags and first block's position and size
are sound, but that is refused further on (a length that does not agree,
a pixel block outside the frame buffer) is "close": the test says why
(tim_search_header.refusal), so that a user can see what the search
passed over. Identifiers alone are far too common (any 32-bit 16 in a
program) to be worth a word. */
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

/* The ways a block's length was not the format's 12 + 2 w h (bits). */
enum {
    TIM_SEARCH_TABLE_PADDED = 1,     /* up to the slack more */
    TIM_SEARCH_TABLE_COUNT_ZERO = 2, /* entries and count 0; tables from the length */
    TIM_SEARCH_PIXEL_PADDED = 4,     /* up to the slack more */
    TIM_SEARCH_PIXEL_HEADLESS = 8,   /* 2 w h: the block's head left out */
    TIM_SEARCH_PIXEL_OTHER = 16      /* any other, after an exact colour-table block */
};

/* Why a close candidate was refused. */
enum tim_search_refusal {
    TIM_SEARCH_NOT_CLOSE,       /* not close: no word on it */
    TIM_SEARCH_TABLE_LENGTH,    /* the colour-table block's length does not agree */
    TIM_SEARCH_PIXEL_BLOCK,     /* the pixel block's position or size is outside
                                 * the frame buffer (or has no pixels, at 16 or 24
                                 * bits) */
    TIM_SEARCH_PIXEL_LENGTH     /* the pixel block's length does not agree, after a
                                 * colour-table block that is not exact */
};

/* One block's head as the file has it. */
struct tim_search_block {
    unsigned long length;
    unsigned x, y, w, h;
};

/* What the test made of a candidate. */
struct tim_search_header {
    unsigned long needed; /* MORE: the bytes from S the test must see */
    unsigned long length; /* IMAGE: from S to the end of its pixel data */
    int mode;             /* bits 0-2 of the flags: 0 4-bit, 1 8-bit, 2 16-bit, 3 24-bit */
    unsigned width;       /* in pixels (24-bit: 2 per 3 bytes of a row) */
    unsigned height;
    unsigned tables;      /* colour tables the block holds; 0 without a colour-table block */
    int has_table_block;
    struct tim_search_block table; /* when has_table_block */
    struct tim_search_block pixel;
    unsigned inexact;     /* TIM_SEARCH_TABLE_ and _PIXEL_ bits */
    /* NONE: why, for a close candidate; its length and the length the
     * format gives (TABLE_LENGTH, PIXEL_LENGTH). */
    enum tim_search_refusal refusal;
    unsigned long refused_length;
    unsigned long refused_exact;
};

/* The test on the held bytes from S (held may be fewer than the image). */
enum tim_search_verdict tim_search_test(const unsigned char *at, unsigned long held,
                                        struct tim_search_header *found);

/* The length the format gives a block of w x h: 12 + 2 w h. */
unsigned long tim_search_exact_length(unsigned w, unsigned h);

/* The offset from bytes of the first place whose four bytes are
 * 10 00 00 00, at any byte: the first i with i + 4 <= count, or
 * count - 3 (0 when count < 4), the number of places tested, when there is
 * none. */
unsigned long tim_search_find_id_any(const unsigned char *bytes, unsigned long count);

/* The offset from bytes of the first 4-byte boundary (bytes itself being
 * one) whose four bytes are 10 00 00 00, or count when there is none;
 * count is a multiple of 4. */
unsigned long tim_search_find_id(const unsigned char *bytes, unsigned long count);

/* The same two, one place at a time with no wide registers (the DOS
 * program's way, and the yardstick of the tests), and by memchr for the
 * first byte (the way where no wide registers are known: the page); the
 * benchmark times them all. */
unsigned long tim_search_find_id_any_plain(const unsigned char *bytes, unsigned long count);
unsigned long tim_search_find_id_plain(const unsigned char *bytes, unsigned long count);
#ifndef GRELVO_DOS
unsigned long tim_search_find_id_any_memchr(const unsigned char *bytes, unsigned long count);
unsigned long tim_search_find_id_memchr(const unsigned char *bytes, unsigned long count);
#endif

#endif
