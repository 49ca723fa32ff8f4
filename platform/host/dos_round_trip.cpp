/* dos_round_trip on the host: the round trip's own command line. */
#include "platform/dos.h"

#include "roundtrip/round_trip_command.h"

int dos_round_trip(int argc, char **argv)
{
    return round_trip_main(argc, argv);
}
