/* make_fuzz_seeds DIR: starting inputs for the fuzz targets, made with the
 * TIM writer: every depth, several colour tables, odd widths, the widest
 * rows, packs with gaps, a few malformed headers, and for the search of
 * any file images among junk and in a raw CD image, each small; for the
 * round trip, origin records with the pictures of their images. */
#include "roundtrip/origin_record.h"
#include "tools/raw_cd.h"
#include "tools/tim_writer.h"

#include <stdio.h>

#include <string>
#include <vector>

typedef std::vector<unsigned char> byte_vector;

static tim_spec spec_of(uint32_t flags, int width, int height, int tables, uint32_t seed)
{
    tim_spec spec = tim_spec_for(flags, width, height);
    spec.clut_count = tables;
    spec.seed = seed;
    return spec;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<std::pair<std::string, byte_vector>> seeds;
    auto add = [&](const std::string &name, const tim_spec &spec) {
        seeds.push_back({name, tim_build(spec)});
    };
    add("p4_3x2", spec_of(TIM_4BIT, 3, 2, 1, 1));
    add("p4_tables3", spec_of(TIM_4BIT, 2, 3, 3, 2));
    add("p8_5x3", spec_of(TIM_8BIT, 5, 3, 1, 3));
    add("p8_tables2", spec_of(TIM_8BIT, 3, 2, 2, 4));
    add("rgb_7x3", spec_of(TIM_16BIT, 7, 3, 0, 5));
    add("rgb_1x1", spec_of(TIM_16BIT, 1, 1, 0, 6));
    add("p8_wide", spec_of(TIM_8BIT, 1024, 1, 1, 7));
    add("p4_wide", spec_of(TIM_4BIT, 1024, 1, 1, 8));
    add("rgb_wide", spec_of(TIM_16BIT, 1024, 1, 0, 9));
    add("p8_tall", spec_of(TIM_8BIT, 1, 500, 1, 10));
    add("high_flags", spec_of(0x00010008, 2, 2, 1, 11));
    tim_spec zero_tables = spec_of(TIM_8BIT, 2, 2, 1, 12);
    zero_tables.raw_clut_count = 0;
    add("zero_tables", zero_tables);
    tim_spec cut = spec_of(TIM_8BIT, 4, 4, 2, 13);
    cut.truncate_at = 700;
    add("cut_tables", cut);
    tim_spec cut_pixels = spec_of(TIM_16BIT, 8, 8, 0, 14);
    cut_pixels.truncate_at = 60;
    add("cut_pixels", cut_pixels);
    tim_spec backwards = spec_of(TIM_4BIT, 2, 2, 1, 15);
    backwards.raw_clut_length = 0xFFFFFFF0;
    add("backwards", backwards);
    /* Reserved flag bits in each mode, a 16-bit image after a colour-table
     * block, palette files without pixels, tables beyond their block, and
     * pixels mostly past the end with several tables. */
    add("junk_4bit", spec_of(0x0048FE98, 2, 2, 1, 16));
    add("junk_16bit_clut", spec_of(0x006FF58A, 3, 2, 2, 17));
    add("swatch_4bit", spec_of(TIM_4BIT, 0, 0, 3, 18));
    add("swatch_8bit", spec_of(TIM_8BIT, 2, 0, 1, 19));
    tim_spec past_block = spec_of(TIM_4BIT, 2, 2, 2, 20);
    past_block.raw_clut_count = 9;
    add("tables_past_block", past_block);
    tim_spec mostly_missing = spec_of(TIM_8BIT, 512, 600, 3, 24);
    mostly_missing.truncate_at = 2000;
    add("mostly_missing", mostly_missing);

    std::vector<byte_vector> images = {
        tim_build(spec_of(TIM_4BIT, 2, 2, 2, 21)), tim_build(spec_of(TIM_16BIT, 5, 2, 0, 22)),
        tim_build(spec_of(TIM_8BIT, 3, 3, 1, 23))};
    seeds.push_back({"pack_three.pac", tim_pack(images)});
    byte_vector gaps;
    tim_pack_place(gaps, 0, images[0]);
    tim_pack_place(gaps, 3 * TIM_SECTOR, images[1]);
    tim_pack_place(gaps, 4 * TIM_SECTOR, images[2], 0x10);
    seeds.push_back({"pack_gaps.pac", gaps});

    /* The search of any file: images at odd boundaries among junk, the
     * last one cut short; the same bytes as a raw CD image's user data,
     * with Form 2 and audio sectors between. */
    byte_vector junk;
    for (int i = 0; i < 36; i++)
        junk.push_back((unsigned char)(i * 37 + 11));
    for (size_t k = 0; k < images.size(); k++) {
        junk.insert(junk.end(), images[k].begin(), images[k].end());
        junk.resize((junk.size() + 3) / 4 * 4 + 4 * (k + 1), 0x10);
    }
    /* The depths only the search reads: 24-bit, an odd width with a byte
     * over, and 4-bit and 8-bit without a colour table. */
    for (uint32_t flags : {3u, 0u, 1u}) {
        byte_vector more = tim_build(spec_of(flags, 5, 3, 0, 26 + flags));
        junk.insert(junk.end(), more.begin(), more.end());
        junk.resize((junk.size() + 3) / 4 * 4 + 8, 0x10);
    }
    byte_vector cut_image = tim_build(spec_of(TIM_16BIT, 8, 8, 0, 24));
    junk.insert(junk.end(), cut_image.begin(), cut_image.end() - 40);
    seeds.push_back({"search_junk.bin", junk});
    byte_vector spread = junk;
    spread.resize(2000, 0x10);
    byte_vector big = tim_build(spec_of(TIM_8BIT, 40, 20, 1, 25)); /* over two sectors */
    spread.insert(spread.end(), big.begin(), big.end());
    spread.insert(spread.end(), junk.begin(), junk.end());
    seeds.push_back({"search_raw.bin", raw_cd_image(spread, "1F2a", byte_vector(16, 0x10))});
    /* The lengths real writers leave, off the grid: the pixel block's head
     * left out of its length, a junk length after an exact table, a
     * table of entries and count 0; then raw sectors after plain bytes. */
    byte_vector forms(7, 0x33);
    tim_spec headless = spec_of(TIM_16BIT, 5, 3, 0, 26);
    headless.raw_pixel_length = 2 * 5 * 3;
    tim_spec junk_length = spec_of(TIM_4BIT, 2, 2, 1, 27);
    junk_length.raw_pixel_length = 28 + 7;
    tim_spec count_zero = spec_of(TIM_8BIT, 3, 2, 1, 28);
    count_zero.raw_clut_entries = count_zero.raw_clut_count = 0;
    for (const tim_spec &form : {headless, junk_length, count_zero}) {
        byte_vector tim = tim_build(form);
        forms.insert(forms.end(), tim.begin(), tim.end());
        forms.push_back(0x10);
    }
    byte_vector mixed = forms;
    byte_vector sectors = raw_cd_image(spread, "F2F", byte_vector(8, 0xFF));
    mixed.insert(mixed.end(), sectors.begin(), sectors.end());
    seeds.push_back({"search_forms.bin", mixed});

    /* The round trip's input: a record, a zero byte, the picture
     * (tests/fuzz/fuzz_to_tim.cpp): an 8-bit image whose block holds a
     * second table no picture shows, a padded 16-bit one, a 4-bit swatch. */
    auto add_record = [&](const std::string &name, const origin_record &r, bool indexed,
                          unsigned width, unsigned height, unsigned entries) {
        std::string text = origin_text(r);
        byte_vector bytes(text.begin(), text.end());
        bytes.insert(bytes.end(), {0, (unsigned char)indexed, (unsigned char)(width - 1),
                                   (unsigned char)(height - 1), 0, (unsigned char)entries});
        for (unsigned i = 0; i < 4 * entries + width * height * (indexed ? 1 : 4); i++)
            bytes.push_back((unsigned char)(i * 29 + 3));
        seeds.push_back({name, bytes});
    };
    origin_record r8;
    r8.flags = TIM_8BIT;
    r8.clut_length = 12 + 2 * 512;
    r8.clut_entries = 256;
    r8.clut_count = 1;
    r8.clut_y = 480;
    r8.clut_rest.assign(512, 7);
    r8.pixel_length = 12 + 2 * 2 * 3;
    r8.pixel_width = 2;
    r8.pixel_height = 3;
    add_record("origin_8bit", r8, true, 4, 3, 255);
    origin_record r16;
    r16.flags = TIM_16BIT;
    r16.pixel_length = 12 + 2 * 5 * 2 + 2;
    r16.pixel_width = 5;
    r16.pixel_height = 2;
    r16.pixel_rest = {1, 2};
    r16.alpha = "black";
    add_record("origin_16bit", r16, false, 5, 2, 0);
    origin_record swatch = r8;
    swatch.flags = TIM_4BIT;
    swatch.clut_length = 12 + 2 * 16 * 3;
    swatch.clut_entries = 16;
    swatch.clut_count = 3;
    swatch.clut_rest.clear();
    swatch.pixel_width = 0;
    swatch.tables = 1;
    add_record("origin_swatch", swatch, true, 64, 16, 16);

    for (const auto &seed : seeds) {
        std::string path = dir + "/" + seed.first;
        if (!tim_write_file(path.c_str(), seed.second)) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
