/*
 * Reduces a picture to a palette of limited size with libimagequant. The pixels are first spread
 * out as RGBA, whatever the picture's kind, then go through the library's steps in its order:
 * attributes, image, quantisation, remapping, palette. The library's objects hang on one
 * quantiser, so that an early return frees them too, and a last pass settles the transparent
 * pixels.
 */
#include "roundtrip/colour_reduction.h"

#include <libimagequant.h>

namespace {

/* The library's objects, freed however the reduction ends. */
struct quantiser {
    liq_attr *attr = liq_attr_create();
    liq_image *image = nullptr;
    liq_result *result = nullptr;
    ~quantiser()
    {
        if (result)
            liq_result_destroy(result);
        if (image)
            liq_image_destroy(image);
        if (attr)
            liq_attr_destroy(attr);
    }
};

bool failed(liq_error error, std::string *why)
{
    *why = "libimagequant could not reduce its colours (error " + std::to_string((int)error) + ")";
    return false;
}

} // namespace

bool reduce_colours(const input_picture &p, unsigned most, std::vector<unsigned char> *indices,
                    std::vector<picture_colour> *palette, std::string *why)
{
    size_t count = (size_t)p.width * p.height;
    std::vector<unsigned char> rgba(4 * count);
    bool transparent = false;
    for (size_t i = 0; i < count; i++) {
        picture_colour c = picture_pixel(p, i);
        rgba[4 * i] = c.red;
        rgba[4 * i + 1] = c.green;
        rgba[4 * i + 2] = c.blue;
        rgba[4 * i + 3] = c.alpha;
        transparent = transparent || c.alpha == 0;
    }
    // Declared after rgba and so destroyed before it: the library's image keeps a pointer to those
    // pixels rather than a copy.
    quantiser q;
    if (!q.attr)
        return failed(LIQ_OUT_OF_MEMORY, why);
    liq_error error = liq_set_max_colors(q.attr, (int)most);
    if (error == LIQ_OK)
        error = liq_set_min_posterization(q.attr, 3); /* 8 bits to 5 */
    if (error != LIQ_OK)
        return failed(error, why);
    q.image = liq_image_create_rgba(q.attr, rgba.data(), (int)p.width, (int)p.height, 0);
    if (!q.image)
        return failed(LIQ_INVALID_POINTER, why);
    if (transparent)
        liq_image_add_fixed_color(q.image, liq_color{0, 0, 0, 0});
    error = liq_image_quantize(q.image, q.attr, &q.result);
    if (error == LIQ_OK) {
        indices->resize(count);
        error = liq_write_remapped_image(q.result, q.image, indices->data(), count);
    }
    if (error != LIQ_OK)
        return failed(error, why);
    const liq_palette *colours = liq_get_palette(q.result);
    palette->clear();
    // The value most means no transparent entry yet, since indices run from 0 to most - 1; the
    // first entry with alpha 0 is taken.
    unsigned clear_entry = most;
    for (unsigned i = 0; i < colours->count; i++) {
        const liq_color &c = colours->entries[i];
        palette->push_back(picture_colour{c.r, c.g, c.b, c.a});
        if (c.a == 0 && clear_entry == most)
            clear_entry = i;
    }
    // Overrides whatever the remapping chose for pixels of alpha 0, so that they all share one
    // entry.
    for (size_t i = 0; transparent && clear_entry < most && i < count; i++)
        if (rgba[4 * i + 3] == 0)
            (*indices)[i] = (unsigned char)clear_entry;
    return true;
}
