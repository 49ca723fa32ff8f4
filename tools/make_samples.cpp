/* make_samples DIR: the sample input of the demo. Pictures a person can
 * recognise, in every depth grelvo reads, with odd widths and several
 * colour tables, and a face.pac made of some of them. The same bytes on
 * every run. */
#include "tools/tim_writer.h"

#include <stdio.h>

#include <string>

typedef std::vector<unsigned char> byte_vector;

/* A 16-entry grey ramp, black to white. */
static std::vector<uint16_t> grey_ramp16(void)
{
    std::vector<uint16_t> clut;
    for (int i = 0; i < 16; i++) {
        int level = i * 31 / 15;
        clut.push_back(tim_colour(level, level, level));
    }
    return clut;
}

/* ramp4: 4-bit, W = 5 (20 pixels), a grey ramp from left to right. */
static byte_vector make_ramp4(void)
{
    tim_spec spec = tim_spec_for(TIM_4BIT, 5, 16);
    spec.clut = grey_ramp16();
    std::vector<unsigned char> indices;
    for (int y = 0; y < spec.height; y++)
        for (int x = 0; x < 20; x++)
            indices.push_back((unsigned char)(x * 16 / 20));
    spec.pixels = tim_pack_4bit(indices);
    return tim_build(spec);
}

static bool inside_disc(int x, int y, int cx, int cy, int r)
{
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

/* smile4: 4-bit, 32 x 32, a yellow smiling face on dark blue. */
static byte_vector make_smile4(void)
{
    enum { BACK, FACE, FEATURE, CHEEK };
    tim_spec spec = tim_spec_for(TIM_4BIT, 8, 32);
    spec.clut.assign(16, tim_colour(0, 0, 0));
    spec.clut[BACK] = tim_colour(2, 4, 12);
    spec.clut[FACE] = tim_colour(31, 28, 4);
    spec.clut[FEATURE] = tim_colour(6, 3, 0);
    spec.clut[CHEEK] = tim_colour(31, 16, 12);
    std::vector<unsigned char> indices;
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            unsigned char index = BACK;
            if (inside_disc(x, y, 16, 16, 14))
                index = FACE;
            if (inside_disc(x, y, 11, 12, 2) || inside_disc(x, y, 21, 12, 2))
                index = FEATURE;
            if (inside_disc(x, y, 8, 19, 2) || inside_disc(x, y, 24, 19, 2))
                index = CHEEK;
            /* The mouth: the lower half of a ring. */
            bool ring = inside_disc(x, y, 16, 17, 8) && !inside_disc(x, y, 16, 17, 6);
            if (ring && y > 18)
                index = FEATURE;
            indices.push_back(index);
        }
    }
    spec.pixels = tim_pack_4bit(indices);
    return tim_build(spec);
}

/* One 256-entry table: a dark and a light shade ramp of one hue, the dark
 * ramp in entries 0-127, the light one in 128-255. */
static void append_theme(std::vector<uint16_t> &clut, int red, int green, int blue)
{
    for (int i = 0; i < 256; i++) {
        int shade = i % 128;
        int base = i < 128 ? 4 : 20;
        int level = base + shade * 11 / 127;
        clut.push_back(tim_colour(red * level / 31, green * level / 31, blue * level / 31));
    }
}

/* check8: 8-bit, 64 x 64, a shaded checkerboard in three colour tables
 * (red, green, blue). */
static byte_vector make_check8(void)
{
    tim_spec spec = tim_spec_for(TIM_8BIT, 32, 64);
    spec.clut_count = 3;
    append_theme(spec.clut, 31, 8, 8);
    append_theme(spec.clut, 8, 31, 8);
    append_theme(spec.clut, 8, 8, 31);
    for (int y = 0; y < 64; y++) {
        for (int x = 0; x < 64; x++) {
            bool light = ((x / 8) + (y / 8)) % 2 == 0;
            spec.pixels.push_back((unsigned char)((light ? 128 : 0) + (x + y)));
        }
    }
    return tim_build(spec);
}

/* tiny8: 8-bit, W = 3 (6 pixels), 6 rows, a plus sign in two tables. */
static byte_vector make_tiny8(void)
{
    tim_spec spec = tim_spec_for(TIM_8BIT, 3, 6);
    spec.clut_count = 2;
    for (int table = 0; table < 2; table++) {
        for (int i = 0; i < 256; i++)
            spec.clut.push_back(i == 0 ? (table ? tim_colour(0, 0, 20) : tim_colour(31, 31, 31))
                                       : (table ? tim_colour(31, 31, 31) : tim_colour(31, 0, 0)));
    }
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++)
            spec.pixels.push_back((x == 2 || x == 3 || y == 2 || y == 3) ? 1 : 0);
    return tim_build(spec);
}

static void put_pixel16(tim_spec &spec, uint16_t colour)
{
    spec.pixels.push_back((unsigned char)(colour & 0xFF));
    spec.pixels.push_back((unsigned char)(colour >> 8));
}

/* disc16: 16-bit, 33 x 33 (an odd width), a yellow disc on a blue-to-cyan
 * gradient. */
static byte_vector make_disc16(void)
{
    tim_spec spec = tim_spec_for(TIM_16BIT, 33, 33);
    for (int y = 0; y < 33; y++)
        for (int x = 0; x < 33; x++)
            put_pixel16(spec, inside_disc(x, y, 16, 16, 11) ? tim_colour(31, 31, 0)
                                                             : tim_colour(0, y * 31 / 32, 24));
    return tim_build(spec);
}

/* grad16: 16-bit, 64 x 48, red rising to the right, green downwards. */
static byte_vector make_grad16(void)
{
    tim_spec spec = tim_spec_for(TIM_16BIT, 64, 48);
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            put_pixel16(spec, tim_colour(x * 31 / 63, y * 31 / 47, 8));
    return tim_build(spec);
}

static bool write_sample(const std::string &dir, const char *name, const byte_vector &bytes)
{
    std::string path = dir + "/" + name;
    if (tim_write_file(path.c_str(), bytes))
        return true;
    fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
    return false;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fputs("usage: make_samples DIR\n"
              "writes sample TIM files and a face.pac into the folder DIR\n",
              stderr);
        return 2;
    }
    std::string dir = argv[1];
    byte_vector ramp4 = make_ramp4(), smile4 = make_smile4();
    byte_vector check8 = make_check8(), tiny8 = make_tiny8();
    byte_vector disc16 = make_disc16(), grad16 = make_grad16();
    bool ok = write_sample(dir, "ramp4.tim", ramp4) &&
              write_sample(dir, "smile4.tim", smile4) &&
              write_sample(dir, "check8.tim", check8) &&
              write_sample(dir, "tiny8.tim", tiny8) &&
              write_sample(dir, "disc16.tim", disc16) &&
              write_sample(dir, "grad16.tim", grad16) &&
              /* Numbers 0, 1-3 (three tables), 4 and 5. */
              write_sample(dir, "face.pac", tim_pack({smile4, check8, disc16, ramp4}));
    return ok ? 0 : 1;
}
