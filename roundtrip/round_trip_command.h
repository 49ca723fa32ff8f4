/* The command lines of the round trip (the Linux build):

    grelvo --to-tim [OPTION]... PICTURE... OUTDIR
    grelvo --put-back FILE [OPTION]... PICTURE... (--output=NEWFILE | --in-place)

--to-tim makes a TIM image of each picture (PNG), named after it in
OUTDIR (x.png gives x.tim); the pictures of one image's tables, given
together, make one TIM image, named after its table 0's picture.
--put-back writes a copy of FILE with each picture's TIM image in place of
the image its origin record names (roundtrip/put_back.h), into NEWFILE,
or into FILE itself with --in-place, through a new file that takes FILE's
name when it is complete. FILE is never written otherwise.

Options, anywhere before "--": --bpp=4|8, --org=X,Y, --clut=X,Y,
--quantise, --alpha=none|black|stp (roundtrip/tim_from_pictures.h), and
for --put-back --output=NEWFILE or --in-place; -h or --help lists them.
A value may also follow as the next argument.

Standard output stays empty; standard error has a line for each file
made and each picture refused, with the reason. Exit status 0 when every
picture became part of a file, 1 otherwise (--put-back writes nothing
then). */
#ifndef GRELVO_ROUNDTRIP_ROUND_TRIP_COMMAND_H
#define GRELVO_ROUNDTRIP_ROUND_TRIP_COMMAND_H

/* Runs the command line whose argv[0] is "--to-tim" or "--put-back":
 * gives the exit status. */
int round_trip_main(int argc, char **argv);

#endif
