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

/* Writes the output file name for image index (-1: un-numbered) into
 * out_path, behind its directory, from in_name (and in_ext). */
void make_output_name(int index);

/* Forgets the input's family (tests). */
void output_names_reset(void);

#endif
