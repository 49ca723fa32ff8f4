/* The names of the output files, written into out_path behind its
 * directory: NAME.bmp for an image without a number; numbered images take
 * five characters of the input's base name and at least three digits
 * (FACE000.bmp, FACE001.bmp, ...), as the 8.3 names of DOS need. A host
 * base name longer than 8 bytes is kept whole. The five are cut at a
 * character's boundary (platform/dos.h, dos_name_cut): fewer bytes rather
 * than half a character.
 *
 * Five characters and no extension can give two inputs one name
 * (chara01.tim and chara02.tim with several colour tables each, or a.TIM
 * and a.tim). Where the platform remembers the files the run has created
 * (the host), an input whose first image would take a name already written
 * in this run takes, for all of its images, the first family of names that
 * is still free:
 *   1. a numbered image, the whole base name: chara02000.bmp;
 *   2. the whole file name, extension included: a.tim.bmp,
 *      chara02.tim000.bmp;
 *   3. that, with -2, -3, ... before ".bmp".
 * So xmc_sod3.tim (3 tables) and then xmc_sodx.tim (4 tables) give
 * xmc_s000-002.bmp and xmc_sodx000-003.bmp: each input's images keep one
 * family. Only an image whose own name in that family was written already
 * moves on alone. A name longer than the file system takes gives up the end
 * of its stem, never its number or suffix. A file that was there before
 * the run is overwritten as before. */
#ifndef GRELVO_IMAGE_OUTPUT_NAMES_H
#define GRELVO_IMAGE_OUTPUT_NAMES_H

#include "platform/dos.h"

/* Found images (the search of any file, --scan) are named after the
 * input's base name and the image's offset in the file, in upper-case hex
 * of at least 8 digits: game.bin's image at 0x1A800 gives
 * game_0001A800.bmp, and its further colour tables game_0001A800_1.bmp,
 * game_0001A800_2.bmp, ... The families above apply to them as well
 * (game.bin_0001A800.bmp, then -2, ... when game.iso has written the
 * name). */

/* Writes the output file name for image index (-1: un-numbered) into
 * out_path, behind its directory, from in_name (and in_ext). */
void make_output_name(int index);

/* The images named next are the found image at offset of the input,
 * whose first colour table takes the number first_number (each further
 * one the next); the next un-numbered name ends that. */
void output_names_found_image(dos_offset offset, int first_number);

/* Forgets the input's family (tests). */
void output_names_reset(void);

#endif
