/* Which machine the host models: chosen once, at the first use of the
 * hardware or the kit's display services.
 *
 * GRELVO_MACHINE names it:
 *   none        not a PC-98 (no display: the run converts)
 *   pc9821      a PC-9821 with its 640x480 256-colour mode
 *   pc9821-ga   the same with a GA-1024 board
 *   pc9801      a PC-98 without the PC-9821's display services
 *   pc9801-ga   the same with a GA-1024 board
 * GRELVO_9A0=1 makes bit 0 of port 0x9A0 read as 1 (after 0x0A is written
 * to it), the machine whose restore keeps the 256-colour mode. */
#ifndef GRELVO_PLATFORM_MODEL_MACHINE_H
#define GRELVO_PLATFORM_MODEL_MACHINE_H

struct machine_config {
    const char *name;
    int pc98;          /* a PC-98 family machine (kit flag 0x20) */
    int pc9821_bios;   /* BIOS display-mode services (045C bit 6) */
    int ga_board;      /* a GA-1024 board with its driver */
    int port_9a0_bit;  /* bit 0 of port 0x9A0, register 0x0A */
};

/* 0, after saying so on standard error with the list of machines, when
 * GRELVO_MACHINE names none of them; else 1. */
int machine_environment_valid(void);

/* The modelled machine; read from the environment at the first call. */
const struct machine_config *machine_get(void);

/* Tests: model the named machine from now on, with every model reset and
 * the access log cleared: 0, or -1 for an unknown name, which leaves the
 * choice as it was. */
int machine_use(const char *name, int port_9a0_bit);
/* Tests: choose again from the environment, as at the first call, with
 * every model reset and the access log cleared. */
void machine_use_environment(void);

#endif
