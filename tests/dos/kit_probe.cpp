/* KITPROBE.COM, a test program for the DOS tests.
 *
 *   KITPROBE       what the kit answers on the machine it runs on, one
 *                  "key value" line each
 *   KITPROBE ESC   puts an ESC key into the BIOS keyboard buffer (AT BIOS,
 *                  INT 16h function 05h), for the next program to read
 *
 * It calls nothing that is PC-98 only: on an IBM-compatible machine INT
 * 18h would start the ROM's BASIC or boot loader. */
#include <stdio.h>
#include <string.h>

#include "platform/dos/dos_regs.h"
#include "platform/kit.h"

static int stuff_escape(void)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x0500;
    r.cx = 0x011B; /* scan code 01h, character 1Bh */
    dos_interrupt(0x16, &r);
    printf("stuffed %d\n", r.ax & 0xFF); /* 0: stored, 1: buffer full */
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "ESC") == 0)
        return stuff_escape();
    printf("machine %d\n", kit_get_machine());
    printf("ga_set_mode %d\n", kit_ga_set_mode(KIT_GA_MODE_256));
    printf("ems %d\n", kit_ems_exist());
    printf("inkey %d\n", kit_inkey());
    printf("inkey_again %d\n", kit_inkey());
    printf("random");
    for (int i = 0; i < 8; i++)
        printf(" %d", kit_random());
    printf("\n");
    return 0;
}
