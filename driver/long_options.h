/* The long options of the Linux build and the page (platform/dos.h,
 * DOS_LONG_OPTIONS), each given before the option of the command line:
 *   --scan  every file named is searched for TIM images, whatever its name
 *           (image/file_search.h);
 *   --png   every image saved is a PNG file instead of a BMP file.
 * The DOS program has none. */
#ifndef GRELVO_DRIVER_LONG_OPTIONS_H
#define GRELVO_DRIVER_LONG_OPTIONS_H

/* Takes the long options from argv[1] on and sets what they say; gives how
 * many arguments they were. A PNG file the platform cannot write ends the
 * run with the usage text. */
int take_long_options(int argc, char **argv);

#endif
