/* The kit's machine identification and BIOS display services on the PC-98
 * model. Each call is logged with its arguments. */
#include "platform/kit.h"

#include "platform/model/access_log.h"
#include "platform/model/machine.h"
#include "platform/model/pc98_model.h"
#include "platform/model/picture.h"

enum { BIOS_MODE_BYTE = KIT_BIOS_MODE_BYTE - PC98_BIOS_AREA_START };

static void log_call(const char *name)
{
    access_log_kit(name, 0, 0);
}

static int has_display_mode_services(struct pc98_model_state *pc98)
{
    return machine_get()->pc98 &&
           (pc98->bios_area[BIOS_MODE_BYTE] & KIT_BIOS_MODE_SERVICES);
}

int kit_get_machine(void)
{
    log_call("get_machine");
    struct pc98_model_state *pc98 = pc98_model();
    if (!machine_get()->pc98)
        return 0;
    return KIT_MACHINE_PC98 |
           (has_display_mode_services(pc98) ? KIT_MACHINE_PC9821_BIOS : 0);
}

void kit_text_show(void)
{
    log_call("text_show");
    struct pc98_model_state *pc98 = pc98_model();
    pc98->text_on = 1;
}

void kit_text_hide(void)
{
    log_call("text_hide");
    struct pc98_model_state *pc98 = pc98_model();
    pc98->text_on = 0;
}

void kit_graph_show(void)
{
    log_call("graph_show");
    pc98_model()->graph_on = 1;
    picture_mark_dirty();
}

void kit_graph_clear(void)
{
    /* The four planes of the 16-colour screen are not modelled; the clear
     * is counted so that tests can see it. */
    log_call("graph_clear");
    pc98_model()->graph_clears++;
}

unsigned kit_display_mode(unsigned mask, unsigned value)
{
    long arguments[2] = {(long)mask, (long)value};
    access_log_kit("display_mode", 2, arguments);
    struct pc98_model_state *pc98 = pc98_model();
    if (!has_display_mode_services(pc98))
        return 0;
    if (mask == 0)
        return pc98->display_mode;
    pc98->display_mode = ((pc98->display_mode & ~mask) | (value & mask)) & 0xFFFF;
    picture_mark_dirty();
    return pc98->display_mode;
}

/* No resident 30-line text BIOS is modelled; the notifications are
 * counted and answer 0. */
int kit_bios30_enter(void)
{
    log_call("bios30_enter");
    pc98_model()->bios30_enters++;
    return 0;
}

int kit_bios30_leave(void)
{
    log_call("bios30_leave");
    pc98_model()->bios30_leaves++;
    return 0;
}
