/* The kit on a real machine: machine identification and the PC-98 display
 * BIOS (INT 18h). */
#include "platform/kit.h"

#include "platform/dos/dos_regs.h"

enum {
    BIOS_SEGMENT = 0x0000,
    AT_DATE_SEGMENT = 0xFFFF, /* an AT BIOS keeps its date, "MM/DD/YY", at FFFF:0005 */
    AT_DATE_OFFSET = 0x0005,
    PLANE_BYTES = 32000,      /* one 640x400 plane of the 16-colour screen */
    INT_PC98_DISPLAY = 0x18
};

static int text_remembered_on = 1;

static int is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* The IBM-compatible test: the AT BIOS's date string. A PC-98 BIOS keeps
 * other bytes there. */
static int has_at_bios_date(void)
{
    char date[8];
    far_read(AT_DATE_SEGMENT, AT_DATE_OFFSET, date, sizeof date);
    return is_digit(date[0]) && is_digit(date[1]) && date[2] == '/' &&
           is_digit(date[3]) && is_digit(date[4]) && date[5] == '/' &&
           is_digit(date[6]) && is_digit(date[7]);
}

static int has_display_mode_services(void)
{
    return (far_read_byte(BIOS_SEGMENT, KIT_BIOS_MODE_BYTE) & KIT_BIOS_MODE_SERVICES) != 0;
}

int kit_get_machine(void)
{
    if (has_at_bios_date())
        return 0;
    return KIT_MACHINE_PC98 |
           (has_display_mode_services() ? KIT_MACHINE_PC9821_BIOS : 0);
}

static void display_bios(struct dos_regs *r)
{
    dos_interrupt(INT_PC98_DISPLAY, r);
}

static void display_bios_ah(unsigned char function)
{
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = (unsigned short)(function << 8);
    display_bios(&r);
}

void kit_text_show(void)
{
    display_bios_ah(0x0C);
    text_remembered_on = 1;
}

void kit_text_hide(void)
{
    display_bios_ah(0x0D);
    text_remembered_on = 0;
}

void kit_graph_show(void)
{
    display_bios_ah(0x40);
}

/* The blue, red, green and intensity planes of the 16-colour screen. */
void kit_graph_clear(void)
{
    static const unsigned plane_segments[4] = {0xA800, 0xB000, 0xB800, 0xE000};
    for (int i = 0; i < 4; i++)
        far_fill(plane_segments[i], 0, 0, PLANE_BYTES);
}

/* The mode word is BH (high byte) and AL (low byte) of INT 18h functions
 * 30h (set) and 31h (get). The mode change switches the text screen off;
 * it is shown again when it was on. */
unsigned kit_display_mode(unsigned mask, unsigned value)
{
    if (!has_display_mode_services())
        return 0;
    struct dos_regs r;
    dos_regs_clear(&r);
    r.ax = 0x3100;
    display_bios(&r);
    unsigned word = ((r.bx & 0xFF00u) | (r.ax & 0x00FFu));
    if (mask == 0)
        return word;
    word = ((word & ~mask) | (value & mask)) & 0xFFFFu;
    dos_regs_clear(&r);
    r.ax = (unsigned short)(0x3000 | (word & 0xFF));
    r.bx = (unsigned short)(word & 0xFF00);
    display_bios(&r);
    if (text_remembered_on)
        display_bios_ah(0x0C);
    return word;
}

/* No interface to a resident 30-line text BIOS is known to this kit: the
 * notifications reach nobody, and the mode change goes ahead as on a
 * machine without one. */
int kit_bios30_enter(void)
{
    return 0;
}

int kit_bios30_leave(void)
{
    return 0;
}
