/* The pack file face.pac: TIM images each on a 2048-byte boundary, the
 * first at offset 0, other bytes between them. */
#ifndef GRELVO_IMAGE_PACK_SCANNER_H
#define GRELVO_IMAGE_PACK_SCANNER_H

/* Reads every image of the pack, numbered from 0. Gives 0, or -1 when the
 * file cannot be opened. */
int scan_pack(const char *path);

#endif
