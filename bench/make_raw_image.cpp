/* make_raw_image: the input of the search benchmark (bench/scan.sh), the
 * same bytes on every machine, written as it is made (memory does not grow
 * with it).
 *
 *   make_raw_image FILE MIB
 *
 * writes a raw CD image (2,352-byte sectors) of MIB MiB, rounded to whole
 * blocks of 10.5 MiB (8 MiB of user data): Mode 2
 * sectors, seven of each eight Form 1 (2,048 bytes of user data) and one
 * Form 2 (as a disc's video and sound streams interleave them). The user
 * data is random bytes (a 10h byte every 256 bytes or so, the identifier
 * search's hard case) with a stretch of zeros in each 8 MiB, and one TIM
 * image of each depth in each 8 MiB, each at a 4-byte boundary that no
 * sector boundary is: every image spans sectors. Prints how many images it
 * placed. */
#include "tools/raw_cd.h"
#include "tools/tim_writer.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

namespace {

enum { BLOCK = 8 << 20, SECTORS_PER_BLOCK = BLOCK / 2048 };

uint64_t state = 0x9E3779B97F4A7C15ull;

uint64_t next_random(void)
{
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || atol(argv[2]) <= 0) {
        fprintf(stderr, "usage: make_raw_image FILE MIB\n");
        return 2;
    }
    /* Each 8 MiB of user data takes 4,096 Form 1 and 585 Form 2 sectors. */
    const double raw_block = (4096.0 + 4095 / 7) * 2352;
    long blocks = (long)(atol(argv[2]) * 1048576.0 / raw_block + 0.5);
    if (blocks < 1)
        blocks = 1;
    FILE *out = fopen(argv[1], "wb");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    const uint32_t kinds[] = {TIM_4BIT, TIM_8BIT, TIM_16BIT};
    std::vector<unsigned char> filler(2324);
    long placed = 0;
    for (long b = 0; b < blocks; b++) {
        std::vector<unsigned char> user(BLOCK);
        for (size_t i = 0; i < user.size(); i += 8) {
            uint64_t r = next_random();
            for (int k = 0; k < 8; k++)
                user[i + k] = (unsigned char)(r >> (8 * k));
        }
        for (size_t i = 5 << 20; i < (6 << 20); i++)
            user[i] = 0;
        for (int k = 0; k < 3; k++) {
            tim_spec spec = tim_spec_for(kinds[k], 160, 120);
            spec.seed = (uint32_t)(b * 3 + k + 1);
            std::vector<unsigned char> tim = tim_build(spec);
            size_t at = (size_t)(1 + 2 * k) * (1 << 20) + 2048 - 1000 + 4 * (size_t)k;
            std::copy(tim.begin(), tim.end(), user.begin() + (long)at);
            placed++;
        }
        for (auto &f : filler)
            f = (unsigned char)next_random();
        std::vector<unsigned char> raw = raw_cd_image(user, "FFFFFFF2", filler);
        if (fwrite(raw.data(), 1, raw.size(), out) != raw.size()) {
            perror(argv[1]);
            return 1;
        }
    }
    if (fclose(out) != 0) {
        perror(argv[1]);
        return 1;
    }
    printf("%ld\n", placed);
    return 0;
}
