/* The names of the output files, written into out_path behind its
 * directory: NAME.bmp for an image without a number; numbered images take
 * five characters of the input's base name and at least three digits
 * (FACE000.bmp, FACE001.bmp, ...), as the 8.3 names of DOS need. A host
 * base name longer than 8 characters is kept whole.
 *
 * Five characters and no extension can give two inputs one name
 * (chara01.tim and chara02.tim with several colour tables each, or a.TIM
 * and a.tim). Where the platform remembers the files the run has created
 * (the host), an image whose name was already written in this run takes
 * more of its input's name instead:
 *   1. a numbered image, the whole base name: chara02000.bmp;
 *   2. the whole file name, extension included: a.tim.bmp,
 *      chara02.tim000.bmp;
 *   3. that, with -2, -3, ... before ".bmp".
 * A file that was there before the run is overwritten as before. */
#ifndef GRELVO_IMAGE_OUTPUT_NAMES_H
#define GRELVO_IMAGE_OUTPUT_NAMES_H

/* Writes the output file name for image index (-1: un-numbered) into
 * out_path, behind its directory, from in_name (and in_ext). */
void make_output_name(int index);

#endif
