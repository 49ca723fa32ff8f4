/*
 * Checks where rows of one-byte pixels land in the PC-98's banked video memory. A pixel's address
 * is y * 640 + x, seen through a 32,768-byte window at A800 whose bank is chosen by a word write
 * to E000:0004. The tests open the modelled machine, draw, then compare the access log or the
 * screen's bytes with what the address gives.
 */
#include "display/vram_rows.h"

#include "display_fixture.h"

// Row 463 starts at 296,320 = 9 * 32,768 + 0x580, hence bank 9. A row running past column 639 is
// cut, but a negative x draws nothing at all.
TEST(VramPutRow, BanksAndClipping)
{
    struct {
        int x, y, width;
        lines accesses;
    } cases[] = {
        {0, 463, 640, {"word E000:0004 9", "write A800:0580 640"}},
        {0, 464, 640, {}},
        {0, -1, 640, {}},
        {639, 0, 5, {"word E000:0004 0", "write A800:027F 1"}},
        {0, 0, 640, {"word E000:0004 0", "write A800:0000 640"}},
        {-1, 10, 640, {}},
        {640, 10, 1, {}},
        {10, 10, 0, {}},
        {0, 51, 640,
         {"word E000:0004 0", "write A800:7F80 128", "word E000:0004 1",
          "write A800:0000 512"}},
        {0, 51, 128, {"word E000:0004 0", "write A800:7F80 128"}},
        {129, 51, 100, {"word E000:0004 1", "write A800:0001 100"}},
    };
    static unsigned char row[640];
    for (const auto &c : cases) {
        open_machine("pc9821");
        vram_put_row(c.x, c.y, c.width, row);
        EXPECT_EQ(logged(), c.accesses) << c.x << "," << c.y << " width " << c.width;
    }
}

TEST(VramPutRow, RowAcrossABankEndLandsInPlace)
{
    open_machine("pc9821");
    unsigned char row[640];
    for (int i = 0; i < 640; i++)
        row[i] = (unsigned char)(i * 7 + 1);
    vram_put_row(0, 51, 640, row);
    const unsigned char *screen = pc98_model()->screen;
    EXPECT_EQ(memcmp(screen + 51 * 640, row, 640), 0);
    // The bytes just before and after the row must stay untouched.
    EXPECT_EQ(screen[51 * 640 - 1], 0);
    EXPECT_EQ(screen[52 * 640], 0);
    EXPECT_EQ(pc98_model_bank(), 1u) << "left selecting the last bank written";
}

TEST(VramPutRows, SourceStrideAndRowClipping)
{
    open_machine("pc9821");
    unsigned char source[40];
    for (int i = 0; i < 40; i++)
        source[i] = (unsigned char)(i + 1);
    vram_put_rows(5, 462, 10, 4, source); /* rows 462, 463 shown; 464, 465 not */
    const unsigned char *screen = pc98_model()->screen;
    EXPECT_EQ(memcmp(screen + 462 * 640 + 5, source, 10), 0);
    EXPECT_EQ(memcmp(screen + 463 * 640 + 5, source + 10, 10), 0);
    EXPECT_EQ(screen[464 * 640 + 5], 0);
    EXPECT_EQ(logged(ACCESS_MEMORY_WRITE).size(), 2u);

    // Cleared so that the log shows only the two empty calls, which may not even select a bank.
    access_log_clear();
    vram_put_rows(5, 0, 10, 0, source);
    vram_put_rows(5, 0, 0, 3, source);
    EXPECT_EQ(logged(), lines{});
}

/* Rows as wide as the screen, from above its top to below row 463: the
 * screen of one row at a time, with one copy for each bank the rows on
 * the screen touch (rows 0-463: banks 0-9). */
TEST(VramPutRows, FullRowsGoInOneCopyABank)
{
    enum { FIRST = -3, COUNT = 470 };
    static unsigned char source[COUNT * 640];
    // The pattern differs between rows three apart, so forgetting to skip the source of rows -3 to
    // -1 would show.
    for (size_t i = 0; i < sizeof source; i++)
        source[i] = (unsigned char)(i * 13 / 7);
    open_machine("pc9821");
    for (int i = 0; i < COUNT; i++)
        vram_put_row(0, FIRST + i, 640, source + 640 * i);
    std::vector<unsigned char> want(pc98_model()->screen, pc98_model()->screen + 640 * 480);

    open_machine("pc9821");
    vram_put_rows(0, FIRST, 640, COUNT, source);
    EXPECT_EQ(std::vector<unsigned char>(pc98_model()->screen, pc98_model()->screen + 640 * 480),
              want);
    // 464 rows are 296,960 bytes: nine full banks and 2,048 bytes of a tenth.
    EXPECT_EQ(logged(ACCESS_MEMORY_WRITE).size(), 10u);
    EXPECT_EQ(pc98_model_bank(), 9u);
}
