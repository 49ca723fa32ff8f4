/* PC98MODE.COM, a test program for the DOS tests on an emulated PC-98:
 * prints the display state a run of GRELVO.COM must leave as it found it,
 * one "key value" line each.
 *
 *   machine   the kit's machine flags
 *   mode      the BIOS display-mode word (INT 18h function 31h: BH, AL)
 *   hsync     port 0x9A8 bit 0: 1 for 31 kHz, 0 for 24 kHz
 *   reg9a0    port 0x9A0 as read after register 0x0A is selected
 *   bios054c  BIOS byte 0000:054C (bit 5: 31 kHz, bit 7: graphics shown)
 *   bios0597  BIOS byte 0000:0597 (bits 1-0: the graphics lines)
 *   ems       1 when an EMS driver is present
 *
 * Only on a PC-98 with the display-mode services: it prints "machine" and
 * nothing else elsewhere. */
#include <stdio.h>

#include "platform/dos/dos_regs.h"
#include "platform/hw.h"
#include "platform/kit.h"

int main(void)
{
    int machine = kit_get_machine();
    printf("machine %d\n", machine);
    if (!(machine & KIT_MACHINE_PC9821_BIOS))
        return 0;
    printf("mode %04X\n", kit_display_mode(0, 0));
    printf("hsync %d\n", port_read(0x9A8) & 1);
    port_write(0x9A0, 0x0A);
    printf("reg9a0 %02X\n", port_read(0x9A0));
    printf("bios054c %02X\n", far_read_byte(0, 0x054C));
    printf("bios0597 %02X\n", far_read_byte(0, 0x0597));
    printf("ems %d\n", kit_ems_exist());
    return 0;
}
