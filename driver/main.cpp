/*
 * Does the platform's start-up, then hands the command line to the run driver.
 */
#include "driver/run.h"
#include "platform/dos.h"

int main(int argc, char **argv)
{
    dos_program_start();
    run_program(argc, argv);
    return 0;
}
