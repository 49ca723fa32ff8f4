/* Output names that keep the images of one run apart. make_output_name
 * takes five characters of the input's base name before a number and
 * drops the extension, as the 8.3 names of DOS need: two inputs can then
 * give one name (chara01.tim and chara02.tim with several colour tables
 * each, or a.TIM and a.tim). Where the platform remembers the files the
 * run has created (the host), an image whose name was already written in
 * this run takes more of its input's name instead:
 *   1. a numbered image, the whole base name: chara02000.bmp;
 *   2. the whole file name, extension included: a.tim.bmp,
 *      chara02.tim000.bmp;
 *   3. that, with -2, -3, ... before ".bmp".
 * A file that was there before the run is overwritten as before. */
#ifndef GRELVO_IMAGE_OUTPUT_NAMES_H
#define GRELVO_IMAGE_OUTPUT_NAMES_H

#include <stddef.h>

/* name: the file name just written into out_path, with room bytes for
 * it; index as given to make_output_name. */
void keep_output_name_apart(char *name, size_t room, int index);

#endif
