/*
 * Builds a raw CD image sector by sector while cycling through the letters of a plan, and finds
 * user-data bytes in it by walking the same cycle. Both directions rely on takes_data and
 * data_start, so they agree on which sectors carry data and where it begins. For non-empty user
 * data the plan needs at least one '1' or 'F', as only these letters bring the loops to an end.
 */
#include "tools/raw_cd.h"

#include "roundtrip/cd_sector.h"

namespace {

enum { SECTOR = CD_SECTOR_SIZE, USER = CD_USER_DATA_SIZE };

// Holds for 0 to 99: 74 gives 7 << 4 | 4 = 0x74.
unsigned char bcd(unsigned value)
{
    return (unsigned char)((value / 10) << 4 | value % 10);
}

bool takes_data(char kind)
{
    return kind == '1' || kind == 'F';
}

/* Where a data sector's user data starts. */
size_t data_start(char kind)
{
    return kind == '1' ? CD_MODE1_DATA : CD_MODE2_FORM1_DATA;
}

void put_sector(std::vector<unsigned char> &out, char kind, size_t index,
                const std::vector<unsigned char> &user_data, size_t from,
                const std::vector<unsigned char> &filler)
{
    size_t start = out.size();
    out.resize(start + SECTOR, 0);
    unsigned char *sector = out.data() + start;
    if (kind == 'a') {
        // Filler is indexed by image position, so its pattern runs on across sectors; empty filler
        // leaves the zeros from resize.
        for (size_t i = 0; i < SECTOR && !filler.empty(); i++)
            sector[i] = filler[(index * SECTOR + i) % filler.size()];
        return;
    }
    sector[0] = sector[11] = 0;
    for (int i = 1; i <= 10; i++)
        sector[i] = 0xFF;
    // Index 4350 gives frame 4500, address 01:00:00.
    size_t frame = index + 150; /* 00:02:00 */
    sector[12] = bcd((unsigned)(frame / 75 / 60));
    sector[13] = bcd((unsigned)(frame / 75 % 60));
    sector[14] = bcd((unsigned)(frame % 75));
    sector[15] = kind == '1' ? 1 : 2;
    size_t data = data_start(kind);
    if (kind != '1') {
        unsigned char submode = kind == '2' ? 0x20 : 0x08;
        sector[18] = sector[22] = submode;
    }
    if (kind == '2') {
        for (size_t i = 0; i < 2324 && !filler.empty(); i++)
            sector[24 + i] = filler[(index * SECTOR + i) % filler.size()];
        return;
    }
    for (size_t i = 0; i < USER && from + i < user_data.size(); i++)
        sector[data + i] = user_data[from + i];
    // Comes last, since the codes are computed from the bytes set above.
    cd_sector_seal(sector);
}

} // namespace

std::vector<unsigned char> raw_cd_image(const std::vector<unsigned char> &user_data,
                                        const std::string &plan,
                                        const std::vector<unsigned char> &filler)
{
    std::vector<unsigned char> out;
    size_t from = 0;
    for (size_t index = 0; from < user_data.size(); index++) {
        char kind = plan[index % plan.size()];
        put_sector(out, kind, index, user_data, from, filler);
        if (takes_data(kind))
            from += USER;
    }
    return out;
}

size_t raw_cd_offset(size_t at, const std::string &plan)
{
    // With plan "a1", byte 3000 is in piece 1 at 952; that piece is sector 3, so the result is 3 *
    // 2352 + 16 + 952 = 8024.
    size_t piece = at / USER, seen = 0;
    for (size_t index = 0;; index++) {
        char kind = plan[index % plan.size()];
        if (!takes_data(kind))
            continue;
        if (seen++ == piece)
            return index * SECTOR + data_start(kind) + at % USER;
    }
}
