/* Raw CD images (2,352-byte sectors) for the tests, the fuzz seeds and the
 * benchmark of the search of any file. Host-only.
 *
 * A sector as written here:
 *   0   12  sync: 00, ten FF, 00
 *   12  3   address, minutes, seconds, frames in BCD, from 00:02:00
 *   15  1   mode
 *   mode 1: 16, 2048 bytes of user data, then its EDC and ECC
 *   mode 2: 16, the subheader (file, channel, submode, coding) twice; the
 *           submode has bit 5 set for Form 2. Form 1: 24, 2048 bytes of
 *           user data, its EDC and ECC; Form 2: 24, 2324 bytes of filler,
 *           its optional EDC left zero
 *   audio:  2352 bytes of filler, no sync
 * The EDC and ECC are the program's own (roundtrip/cd_sector.h), so that
 * a test of a put-back image sees the sectors it did not touch sound.
 */
#ifndef GRELVO_TOOLS_RAW_CD_H
#define GRELVO_TOOLS_RAW_CD_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

/* The raw image of user_data: one sector for each letter of plan, the plan
 * repeated as long as user data is left: '1' Mode 1 and 'F' Mode 2 Form 1
 * each take the next 2048 bytes (zero past the end), '2' a Form 2 sector
 * and 'a' an audio sector take none and are filled with filler (repeated). */
std::vector<unsigned char> raw_cd_image(const std::vector<unsigned char> &user_data,
                                        const std::string &plan,
                                        const std::vector<unsigned char> &filler);

/* Where byte `at` of the user data lies in the image raw_cd_image makes. */
size_t raw_cd_offset(size_t at, const std::string &plan);

#endif
