#include "roundtrip/cd_sector.h"

#include <stdint.h>
#include <string.h>

namespace {

enum {
    MODE_BYTE = 15,
    SUBMODE_BYTE = 18,
    SUBMODE_FORM2 = 0x20,
    CODED = 12,              /* the codes cover the bytes from here */
    MODE1_EDC = 2064,        /* after bytes 0-2063 */
    MODE2_EDC = 2072,        /* after bytes 16-2071 */
    P_WORDS = 1032,          /* 43 columns x 24 rows of 16-bit words */
    P_COLUMNS = 43,
    P_ROWS = 24,
    Q_WORDS = 1118,          /* the P words and their parity: 26 x 43 */
    Q_DIAGONALS = 26,
    Q_LENGTH = 43,
    Q_STEP = 44              /* one row down and one column on, in words */
};

const unsigned char sync_pattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

struct code_tables {
    uint32_t edc[256];
    unsigned char exp[512]; /* alpha^i, twice over, so sums of logs need no modulo */
    unsigned char log[256];
};

code_tables make_tables()
{
    code_tables t;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (crc & 1 ? 0xD8018001u : 0);
        t.edc[i] = crc;
    }
    unsigned value = 1;
    for (int i = 0; i < 255; i++) {
        t.exp[i] = t.exp[i + 255] = (unsigned char)value;
        t.log[value] = (unsigned char)i;
        value <<= 1;
        if (value & 0x100)
            value ^= 0x11D;
    }
    t.exp[510] = t.exp[511] = 1;
    t.log[0] = 0; /* never used: zero has no logarithm */
    return t;
}

const code_tables &tables()
{
    static const code_tables t = make_tables();
    return t;
}

unsigned char multiply(unsigned char a, unsigned char b)
{
    const code_tables &t = tables();
    return a && b ? t.exp[t.log[a] + t.log[b]] : 0;
}

uint32_t edc_of(const unsigned char *bytes, unsigned count)
{
    const code_tables &t = tables();
    uint32_t crc = 0;
    for (unsigned i = 0; i < count; i++)
        crc = (crc >> 8) ^ t.edc[(crc ^ bytes[i]) & 0xFF];
    return crc;
}

void put_le32(unsigned char *at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = (unsigned char)(value >> (8 * i));
}

/* One codeword of a byte plane: n data words (the word_at(k)-th of the
 * coded area), then two parity words, such that the sum of all N = n + 2
 * entries is zero and so is the sum of alpha^(N-1-i) times entry i. With
 * A and B those sums over the data, the parities p0, p1 solve
 * A + p0 + p1 = 0 and B + alpha p0 + p1 = 0: p0 = (A + B) / (1 + alpha),
 * p1 = A + p0. */
template <typename word_at_fn>
void code_word(unsigned char *area, unsigned plane, unsigned n, word_at_fn word_at,
               unsigned parity0, unsigned parity1)
{
    const code_tables &t = tables();
    unsigned char sum = 0, weighted = 0;
    for (unsigned k = 0; k < n; k++) {
        unsigned char entry = area[2 * word_at(k) + plane];
        sum ^= entry;
        weighted ^= multiply(entry, t.exp[n + 1 - k]);
    }
    /* 1 + alpha is 3, whose logarithm is 25: dividing is multiplying by
     * alpha^(255 - 25). */
    unsigned char p0 = multiply((unsigned char)(sum ^ weighted), t.exp[255 - t.log[3]]);
    area[2 * parity0 + plane] = p0;
    area[2 * parity1 + plane] = (unsigned char)(sum ^ p0);
}

void code_parities(unsigned char *area)
{
    for (unsigned plane = 0; plane < 2; plane++) {
        for (unsigned column = 0; column < P_COLUMNS; column++)
            code_word(area, plane, P_ROWS,
                      [column](unsigned row) { return column + P_COLUMNS * row; },
                      P_WORDS + column, P_WORDS + P_COLUMNS + column);
        for (unsigned diagonal = 0; diagonal < Q_DIAGONALS; diagonal++)
            code_word(area, plane, Q_LENGTH,
                      [diagonal](unsigned k) {
                          return (Q_LENGTH * diagonal + Q_STEP * k) % Q_WORDS;
                      },
                      Q_WORDS + diagonal, Q_WORDS + Q_DIAGONALS + diagonal);
    }
}

} // namespace

unsigned cd_sector_user_data(const unsigned char *sector)
{
    if (memcmp(sector, sync_pattern, sizeof sync_pattern) != 0)
        return 0;
    if (sector[MODE_BYTE] == 1)
        return CD_MODE1_DATA;
    if (sector[MODE_BYTE] == 2 && !(sector[SUBMODE_BYTE] & SUBMODE_FORM2))
        return CD_MODE2_FORM1_DATA;
    return 0;
}

int cd_sector_seal(unsigned char *sector)
{
    unsigned data = cd_sector_user_data(sector);
    if (data == CD_MODE1_DATA) {
        put_le32(sector + MODE1_EDC, edc_of(sector, MODE1_EDC));
        memset(sector + MODE1_EDC + 4, 0, 8);
        code_parities(sector + CODED);
        return 0;
    }
    if (data != CD_MODE2_FORM1_DATA)
        return -1;
    put_le32(sector + MODE2_EDC, edc_of(sector + 16, MODE2_EDC - 16));
    unsigned char address[4];
    memcpy(address, sector + CODED, 4);
    memset(sector + CODED, 0, 4);
    code_parities(sector + CODED);
    memcpy(sector + CODED, address, 4);
    return 0;
}
