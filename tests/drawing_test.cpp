/*
 * Checks the clearing of an old image's area and the drawing of new rows against models of two
 * displays, one written through screen memory and one driven by ga_ calls. A test sets up a
 * machine, acts, and then reads the model's pixels or the access log. prepare_area compares the
 * new size with prev_area_width and prev_area_height and then stores it, so the order of calls
 * within a test decides what gets cleared. Areas are centred on column 320, row 224.
 */
#include "display/drawing.h"

#include "display/palette.h"
#include "display_fixture.h"

#include <string.h>

/* Screen memory preset to a colour no fill writes, so cleared pixels show. */
static void smudge_screen(void)
{
    memset(pc98_model()->screen, 0xEE, PC98_SCREEN_BYTES);
}

/* Which pixels of rows 0-479 hold index 0, as rectangles expected. */
struct rect {
    int x, y, width, height;
};

// Needs smudge_screen() before the fill under test. Rectangles are half-open and may overlap; a
// pixel outside them must still hold 0xEE, so clearing too much fails as well as clearing too
// little.
static void expect_cleared_exactly(const std::vector<rect> &cleared)
{
    const unsigned char *screen = pc98_model()->screen;
    for (int y = 0; y < PC98_SCREEN_HEIGHT; y++) {
        for (int x = 0; x < PC98_SCREEN_WIDTH; x++) {
            bool inside = false;
            for (const rect &r : cleared)
                inside |= x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            ASSERT_EQ(screen[y * 640 + x], inside ? 0 : 0xEE) << x << "," << y;
        }
    }
}

TEST(PrepareArea, ClearsWhatThePreviousImageLeavesUncovered)
{
    open_machine("pc9821");
    smudge_screen();
    // 512 rows centred on 224 would span -32 to 479, which is cut to 0-463.
    prepare_area(320, 200); /* after the 640x512 start: all of rows 0-463 */
    expect_cleared_exactly({{0, 0, 640, 464}});
    /* Eight of the rows cross a bank end (bank 5 begins exactly at row 256). */
    EXPECT_EQ(logged(ACCESS_MEMORY_WRITE).size(), 464u + 8u);
    EXPECT_EQ(prev_area_width, 320);
    EXPECT_EQ(prev_area_height, 200);

    smudge_screen();
    // The previous 320x200 covered columns 160-479 and rows 124-323. The new rows 174-273 are
    // wider than that, so only 124-173 and 274-323 remain to clear.
    prepare_area(640, 100); /* bands above and below, previous columns */
    expect_cleared_exactly({{160, 124, 320, 50}, {160, 274, 320, 50}});

    access_log_clear();
    prepare_area(640, 100);
    EXPECT_EQ(logged(), lines{});
}

TEST(PrepareArea, WiderPreviousImageIsClearedWithinTheScreenRow)
{
    open_machine("pc9821");
    // 1024 columns centred on 320 would begin at -192, so both sides must be cut to 0-639. The 256
    // rows are 96-351.
    prev_area_width = 1024;
    prev_area_height = 256;
    smudge_screen();
    prepare_area(320, 200);
    expect_cleared_exactly({{0, 96, 640, 256}});
    for (const access_entry &entry : access_log_entries())
        if (entry.kind == ACCESS_MEMORY_WRITE) {
            // A run too long in a middle row would only clear pixels that are cleared anyway, so
            // the lengths are checked as well as the picture.
            ASSERT_LE(entry.arguments[2], 640);
        }
}

TEST(PrepareArea, OddHeightsLeaveNoRowOfThePreviousImage)
{
    /* The previous image 200 wide, 201 high: rows 124-324. */
    struct {
        int height;
        // A band may reach one row into the new image's place, since drawing follows clearing: for
        // height 100 the upper band is rows 124-174 though the image starts at 174.
        std::vector<rect> cleared;
    } cases[] = {
        {100, {{220, 124, 200, 51}, {220, 274, 200, 51}}}, /* image 174-273 */
        {101, {{220, 124, 200, 50}, {220, 274, 200, 51}}}, /* image 174-274 */
        {99, {{220, 124, 200, 51}, {220, 273, 200, 52}}},  /* image 175-273 */
    };
    for (const auto &c : cases) {
        open_machine("pc9821");
        prev_area_width = 200;
        prev_area_height = 201;
        smudge_screen();
        prepare_area(200, c.height);
        SCOPED_TRACE(c.height);
        expect_cleared_exactly(c.cleared);
    }
}

TEST(PrepareArea, BoardClearsThePreviousAreaInOneFill)
{
    open_machine("pc9821-ga");
    prev_area_width = 640;
    prev_area_height = 400;
    prepare_area(320, 600);
    // The corners are inclusive: 400 rows centred on 224 are 24-423.
    EXPECT_EQ(logged(), lines{"kit ga_boxfill 0 24 639 423 0"});
    access_log_clear();
    prepare_area(640, 600);
    EXPECT_EQ(logged(), lines{});
}

TEST(PrepareArea, NoScreenOnlyRemembersTheSize)
{
    use_machine("pc9821");
    display_kind = DISPLAY_NONE;
    prepare_area(10, 20);
    EXPECT_EQ(logged(), lines{});
    EXPECT_EQ(prev_area_width, 10);
    EXPECT_EQ(prev_area_height, 20);
}

TEST(DrawPaletteRows, BoardCallsAndRowsLeftOfTheScreen)
{
    open_machine("pc9821-ga");
    unsigned char pixels[6] = {1, 2, 3, 4, 5, 6};
    // The right and bottom edges are inclusive, -5 + 3 - 1 = -3 and 10 + 2 - 1 = 11, and the
    // negative column is passed on uncut.
    draw_palette_rows(-5, 10, 3, 2, pixels);
    char expected[80];
    snprintf(expected, sizeof expected, "kit ga_put_image -5 10 -3 11 1 %ld",
             (long)access_hash(pixels, 6));
    EXPECT_EQ(logged(), lines{expected});

    open_machine("pc9821");
    // Columns 0 and 1 would be on the screen, yet rows that start left of it are skipped whole.
    draw_palette_rows(-1, 10, 3, 2, pixels);
    EXPECT_EQ(logged(), lines{});
}

TEST(DrawPaletteRows, BoardLeavesTrueColourFirst)
{
    open_machine("pc9821-ga");
    colour_mode = COLOUR_MODE_TRUE;
    unsigned char pixel = 9;
    draw_palette_rows(0, 0, 1, 1, &pixel);
    lines got = logged();
    ASSERT_EQ(got.size(), 2u + 256u + 1u);
    EXPECT_EQ(got[0], "kit ga_set_mode 2");
    EXPECT_EQ(got[1], "kit ga_engine_reset");
    EXPECT_EQ(got.back().compare(0, 17, "kit ga_put_image "), 0);
    EXPECT_EQ(colour_mode, COLOUR_MODE_PALETTE);
}

/* An image as the show-and-save flow draws it: palette, area, output on,
 * then one row at a time at the centred corner. */
enum { IMAGE_WIDTH = 150, IMAGE_HEIGHT = 90 };

static unsigned char image_pixel(int x, int y)
{
    // Gives 1-251, never 0, so an image pixel left cleared cannot pass for a drawn one.
    return (unsigned char)((x * 3 + y * 5) % 251 + 1);
}

// With an odd seed the first component differs for all 256 entries, so a wrong index shows as a
// wrong colour. Seed 3 makes entry 0 {3, 43, 83} and entry 1 {6, 47, 88}.
static void image_palette(int seed)
{
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++)
            g_palette[i][c] = (unsigned char)((i * (seed + c) + 40 * c + seed) & 0xFF);
}

static void draw_image(void)
{
    palette_load();
    prepare_area(IMAGE_WIDTH, IMAGE_HEIGHT);
    ga_output_enable(1);
    int x = 320 - IMAGE_WIDTH / 2, y = 224 - IMAGE_HEIGHT / 2;
    unsigned char row[IMAGE_WIDTH];
    for (int r = 0; r < IMAGE_HEIGHT; r++) {
        for (int c = 0; c < IMAGE_WIDTH; c++)
            row[c] = image_pixel(c, r);
        draw_palette_rows(x, y + r, IMAGE_WIDTH, 1, row);
    }
}

/* The image at (245, 179) through g_palette, entry 0 everywhere else (rows
 * 464-479 of the screen memory are never written and hold index 0). */
static picture expected_picture(void)
{
    picture p;
    int left = 320 - IMAGE_WIDTH / 2, top = 224 - IMAGE_HEIGHT / 2;
    for (int y = 0; y < PICTURE_HEIGHT; y++) {
        for (int x = 0; x < PICTURE_WIDTH; x++) {
            bool inside = x >= left && x < left + IMAGE_WIDTH && y >= top && y < top + IMAGE_HEIGHT;
            const unsigned char *entry = g_palette[inside ? image_pixel(x - left, y - top) : 0];
            // The palette entry is turned round, its last component becoming the first of rgb.
            unsigned char rgb[3] = {entry[2], entry[1], entry[0]};
            p.set(x, y, rgb);
        }
    }
    return p;
}

TEST(DrawPaletteRows, CentredImageAndRecolouringOnBothScreens)
{
    for (const char *machine : {"pc9821", "pc9821-ga"}) {
        open_machine(machine);
        /* Leftovers of an earlier image, which the first image clears. */
        memset(pc98_model()->screen, 0x33, 464 * 640);
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++)
                ga_model()->pixels[y][x] = 0x33;
        image_palette(3);
        draw_image();
        EXPECT_EQ(picture_difference(shown(), expected_picture()), "") << machine;

        /* A further colour table: the picture changes, nothing is drawn. */
        access_log_clear();
        image_palette(11);
        palette_load();
        EXPECT_EQ(logged(ACCESS_MEMORY_WRITE).size(), 0u);
        EXPECT_EQ(logged(ACCESS_MEMORY_WORD).size(), 0u);
        for (const std::string &line : logged(ACCESS_KIT))
            EXPECT_EQ(line.compare(0, 18, "kit ga_set_palette"), 0) << line;
        // expected_picture() reads g_palette afresh, so the same pixels are now expected in the
        // new colours.
        EXPECT_EQ(picture_difference(shown(), expected_picture()), "") << machine;
    }
}
