/* KITPROBE.COM, a test program for the DOS tests: what the kit answers on
 * the machine it runs on, one "key value" line each. It calls nothing
 * that is PC-98 only: on an IBM-compatible machine INT 18h would start
 * the ROM's BASIC or boot loader. */
#include <stdio.h>

#include "platform/kit.h"

int main(int, char **)
{
    printf("machine %d\n", kit_get_machine());
    printf("ga_set_mode %d\n", kit_ga_set_mode(KIT_GA_MODE_256));
    printf("ems %d\n", kit_ems_exist());
    printf("inkey %d\n", kit_inkey());
    printf("random");
    for (int i = 0; i < 8; i++)
        printf(" %d", kit_random());
    printf("\n");
    return 0;
}
