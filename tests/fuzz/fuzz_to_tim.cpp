/* The round trip's making of a TIM image (--to-tim) from a picture and
 * the origin record its PNG file carries: the input is the record's text,
 * a zero byte, then the picture: its kind (bit 0 indexed), width and
 * height (a byte each), the choices (bit 0 --bpp 4, bit 1 --bpp 8, bit 2
 * --org, bit 3 --clut), an entry count and that many palette entries of
 * red, green, blue and alpha, and the pixels (an index, or four bytes a
 * pixel), zero where the input ends.
 * A record may claim anything: a TIM image made must hold together (its
 * blocks end where its length ends, its depth is the one said) and a
 * refusal must say why. */
#include "roundtrip/picture_groups.h"
#include "roundtrip/tim_from_pictures.h"
#include "tests/fuzz/fuzz_harness.h"

#include <string.h>

namespace {

unsigned le16(const std::vector<unsigned char> &b, size_t at)
{
    return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0;
}

uint32_t le32(const std::vector<unsigned char> &b, size_t at)
{
    return le16(b, at) | (uint32_t)le16(b, at + 2) << 16;
}

/* The image's bytes as the round trip counts them: to the end of its
 * pixel data, and the padding its pixel block's length counts where the
 * bytes reach that far. */
void check_made(const tim_made &made)
{
    const std::vector<unsigned char> &b = made.bytes;
    if (b.size() < 20 || le32(b, 0) != 0x10)
        fuzz_fail("no TIM header", std::to_string(b.size()));
    uint32_t flags = le32(b, 4);
    static const int depths[8] = {4, 8, 16, 24, 0, 0, 0, 0};
    if (depths[flags & 7] != made.bpp)
        fuzz_fail("the depth is not the one said", std::to_string(flags));
    uint64_t block = 8 + ((flags & 8) ? le32(b, 8) : 0);
    if (block + 12 > b.size())
        fuzz_fail("the pixel block lies past the image", std::to_string(block));
    uint64_t data_end = block + 12 + 2ull * le16(b, block + 8) * le16(b, block + 10);
    uint64_t block_end = block + le32(b, block);
    uint64_t end = block_end > data_end && block_end - data_end <= 4 && block_end <= b.size()
                       ? block_end
                       : data_end;
    if (end != b.size())
        fuzz_fail("the image's length is not its blocks'",
                  std::to_string(end) + " of " + std::to_string(b.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *zero = (const uint8_t *)memchr(data, 0, size);
    size_t text_size = zero ? (size_t)(zero - data) : size;
    size_t at = text_size + 1;
    auto next = [&]() -> unsigned { return at < size ? data[at++] : 0; };
    input_picture p;
    p.path = "fuzz.png";
    p.origin.assign((const char *)data, text_size);
    p.indexed = next() & 1;
    p.width = 1 + next() % 64;
    p.height = 1 + next() % 16;
    unsigned choice = next();
    unsigned entries = next();
    for (unsigned i = 0; p.indexed && i < entries; i++)
        p.palette.push_back(picture_colour{(unsigned char)next(), (unsigned char)next(),
                                           (unsigned char)next(), (unsigned char)next()});
    size_t count = (size_t)p.width * p.height * (p.indexed ? 1 : 4);
    for (size_t i = 0; i < count; i++)
        p.pixels.push_back((unsigned char)next());
    tim_choices choices;
    choices.bpp = choice & 1 ? 4 : choice & 2 ? 8 : 0;
    choices.org_given = choice & 4;
    choices.org_x = choice * 13 % 1100;
    choices.clut_given = choice & 8;
    choices.clut_x = choice * 16 % 1100;
    choices.clut_y = choice % 520;
    std::vector<input_picture> pictures = {p};
    for (const picture_group &group : group_pictures(pictures)) {
        if (!group.refusal.empty())
            continue;
        tim_made made;
        std::string why;
        if (tim_from_pictures(group.tables, group.has_record ? &group.record : nullptr, choices,
                              &made, &why))
            check_made(made);
        else if (why.empty())
            fuzz_fail("refused without a reason", p.origin);
    }
    return 0;
}
