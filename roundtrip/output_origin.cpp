/*
 * Copies what the core hands over about an output image into an origin_record, field by field. The
 * byte runs become vectors of the record's own.
 */
#include "roundtrip/output_origin.h"

#include "image/tim_alpha.h"

#include <string.h>

namespace {

/* The name of the file without its folder. */
const char *base_name(const char *path)
{
    // A null path gives "", and origin_text then leaves the file line out.
    const char *slash = path ? strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : path ? path : "";
}

} // namespace

origin_record origin_of_output(const struct dos_output_origin *origin)
{
    origin_record record;
    record.file = base_name(origin->path);
    record.offset = (uint64_t)origin->offset;
    record.raw_cd = origin->raw_cd != 0;
    record.flags = (uint32_t)origin->flags;
    record.table = (unsigned)origin->table;
    record.tables = (unsigned)origin->tables;
    record.clut_length = (uint32_t)origin->clut_length;
    record.clut_x = origin->clut_x;
    record.clut_y = origin->clut_y;
    record.clut_entries = origin->clut_entries;
    record.clut_count = origin->clut_count;
    record.pixel_length = (uint32_t)origin->pixel_length;
    record.pixel_x = origin->pixel_x;
    record.pixel_y = origin->pixel_y;
    record.pixel_width = origin->pixel_width;
    record.pixel_height = origin->pixel_height;
    // The three runs lie end to end in rest, so their order here matters: with sizes 4, 2 and 8,
    // row_pad starts at byte 4 and pixel_rest at 6.
    const unsigned char *rest = origin->rest;
    record.clut_rest.assign(rest, rest + origin->clut_rest_size);
    rest += origin->clut_rest_size;
    record.row_pad.assign(rest, rest + origin->row_pad_size);
    rest += origin->row_pad_size;
    record.pixel_rest.assign(rest, rest + origin->pixel_rest_size);
    record.rest_missing = origin->rest_missing;
    record.held = origin->held;
    // A number outside this range leaves alpha empty, so no line is written.
    if (origin->alpha >= 0 && origin->alpha <= TIM_ALPHA_STP)
        record.alpha = tim_alpha_names[origin->alpha];
    return record;
}
