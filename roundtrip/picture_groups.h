/* The pictures given, sorted into the images they rebuild: the pictures
 * whose origin records are the same but for their table number are the
 * tables of one image, and must all be there, each once; a picture
 * without a record is an image of its own. */
#ifndef GRELVO_ROUNDTRIP_PICTURE_GROUPS_H
#define GRELVO_ROUNDTRIP_PICTURE_GROUPS_H

#include "roundtrip/origin_record.h"
#include "roundtrip/picture.h"

#include <string>
#include <vector>

struct picture_group {
    std::vector<const input_picture *> tables; /* in table order */
    bool has_record = false;
    origin_record record; /* table 0's */
    /* Why a picture's origin chunk could not be read ("" when it could, or
     * it has none): the picture is then an image without a record. */
    std::string record_error;
    /* Why the group cannot be made ("" when it can). */
    std::string refusal;
};

/* Groups the pictures, in the order each image's first picture is given. */
std::vector<picture_group> group_pictures(const std::vector<input_picture> &pictures);

#endif
