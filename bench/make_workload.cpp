/* make_workload: the input of the whole-process benchmark, the same bytes
 * on every machine.
 *
 *   make_workload DIR SINGLES PACKED
 *
 * writes SINGLES TIM files DIR/singles/t0000.tim ... and a DIR/pack/face.pac
 * of PACKED images, and DIR/index.txt: one line a single file, "NAME DEPTH
 * WIDTH HEIGHT TABLES" (depth 4, 8 or 16; width in pixels), so that a
 * report can say what kind of file another tool could not read. The images mix the three depths grelvo reads (4-bit a
 * quarter, 8-bit a third and 16-bit the rest of them), sizes from 16x16 to
 * 640x480 (width and height each uniform over the range), and one palette
 * image in six has two to four colour tables. At the default 1,000 packed
 * images the pack is a little over 100 MB.
 *
 * The names are five characters, so the numbered output names of files
 * with several tables (the first five characters and a number) stay apart. */
#include "tools/tim_writer.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace {

/* A small LCG of our own: the choice of sizes never depends on the C
 * library's rand. */
uint32_t workload_state = 20240601u;

uint32_t next_random(void)
{
    workload_state = workload_state * 1664525u + 1013904223u;
    return workload_state >> 8;
}

int random_between(int low, int high)
{
    return low + (int)(next_random() % (uint32_t)(high - low + 1));
}

struct image_kind {
    int depth;
    int width;
    int height;
    int tables;
};

/* One image of the mix; index seeds its pixels and tables. */
std::vector<unsigned char> make_image(unsigned index, image_kind *kind)
{
    int pick = random_between(0, 11);
    uint32_t flags = pick < 3 ? TIM_4BIT : pick < 7 ? TIM_8BIT : TIM_16BIT;
    int per_unit = flags == TIM_4BIT ? 4 : flags == TIM_8BIT ? 2 : 1;
    int width = random_between(16, 640);
    int height = random_between(16, 480);
    tim_spec spec = tim_spec_for(flags, (width + per_unit - 1) / per_unit, height);
    spec.seed = 1000u + index;
    if (flags != TIM_16BIT && random_between(0, 5) == 0)
        spec.clut_count = random_between(2, 4);
    kind->depth = flags == TIM_4BIT ? 4 : flags == TIM_8BIT ? 8 : 16;
    kind->width = tim_pixel_width(flags, spec.width);
    kind->height = height;
    kind->tables = flags == TIM_16BIT ? 0 : spec.clut_count;
    return tim_build(spec);
}

/* A folder that is there afterwards, made now or before. */
bool make_folder(const std::string &path)
{
    mkdir(path.c_str(), 0777);
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fputs("usage: make_workload DIR SINGLES PACKED\n", stderr);
        return 2;
    }
    std::string root = argv[1];
    int singles = atoi(argv[2]);
    int packed = atoi(argv[3]);
    if (singles < 0 || packed < 0 || !make_folder(root) ||
        !make_folder(root + "/singles") || !make_folder(root + "/pack")) {
        fprintf(stderr, "make_workload: cannot make the folders under %s\n", argv[1]);
        return 1;
    }
    FILE *index = fopen((root + "/index.txt").c_str(), "w");
    if (!index) {
        fprintf(stderr, "make_workload: cannot write %s/index.txt\n", argv[1]);
        return 1;
    }
    image_kind kind;
    for (int i = 0; i < singles; i++) {
        char name[32];
        snprintf(name, sizeof name, "t%04d.tim", i);
        std::string path = root + "/singles/" + name;
        if (!tim_write_file(path.c_str(), make_image((unsigned)i, &kind))) {
            fprintf(stderr, "make_workload: cannot write %s\n", path.c_str());
            return 1;
        }
        fprintf(index, "%s %d %d %d %d\n", name, kind.depth, kind.width,
                kind.height, kind.tables);
    }
    if (fclose(index) != 0)
        return 1;
    std::vector<unsigned char> pack;
    for (int i = 0; i < packed; i++)
        tim_pack_place(pack, tim_next_sector(pack.size()),
                       make_image(100000u + (unsigned)i, &kind));
    if (packed > 0 && !tim_write_file((root + "/pack/face.pac").c_str(), pack)) {
        fprintf(stderr, "make_workload: cannot write the pack\n");
        return 1;
    }
    return 0;
}
