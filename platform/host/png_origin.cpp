/* dos_output_origin on the host: the record is kept for the PNG file the
 * output becomes (dos_program.cpp, finish_png), and made text only then. */
#include "platform/host/png_origin.h"

#include "platform/dos.h"
#include "roundtrip/output_origin.h"

namespace {

origin_record kept;
bool kept_one = false;

} // namespace

void dos_output_origin(const struct dos_output_origin *origin)
{
    kept = origin_of_output(origin);
    kept_one = true;
}

std::string png_origin_take(void)
{
    if (!kept_one)
        return std::string();
    kept_one = false;
    return origin_text(kept);
}
