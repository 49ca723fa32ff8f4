/*
 * Holds the one machine configuration that the models consult. It is filled from the environment
 * at the first machine_get, or by name through machine_use. Both ways copy a table row into
 * current and then set the port 0x9A0 bit in the copy, so the table itself never changes. The
 * models are reset only after current is filled, because pc98_model_reset reads it through
 * machine_get.
 */
#include "platform/model/machine.h"

#include "platform/model/access_log.h"
#include "platform/model/ga_model.h"
#include "platform/model/pc98_model.h"
#include "platform/posix/dos_reports.h"
#include "platform/model/window.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The last column is 0 in each row because both ways of choosing overwrite it. The row "none" must
// stay: it is the fallback for unknown names.
static const struct machine_config known_machines[] = {
    {"none", 0, 0, 0, 0},
    {"pc9821", 1, 1, 0, 0},
    {"pc9821-ga", 1, 1, 1, 0},
    {"pc9801", 1, 0, 0, 0},
    {"pc9801-ga", 1, 0, 1, 0},
};

// Holds a real choice only once chosen is 1.
static struct machine_config current;
static int chosen = 0;

/* A display is named but no window opens there: the user expected one. */
static void say_no_window(const char *instead)
{
    const char *reason = window_unavailable_reason();
    if (!reason)
        return;
    char line[768];
    snprintf(line, sizeof line, "grelvo: no window: %s; %s", reason, instead);
    report_line(line);
}

/* The machine modelled when GRELVO_MACHINE is not set: on a desktop the
 * PC-9821, shown in a window, so that a plain run shows its images; the
 * converter elsewhere. */
static const char *default_machine_name(void)
{
    if (window_available())
        return "pc9821";
    // The reason is valid only after window_available, which has just been asked.
    say_no_window("converting instead");
    return "none";
}

static const struct machine_config *find_machine(const char *name)
{
    // The comparison is exact, so "PC9821" is not found.
    for (const machine_config &known : known_machines)
        if (strcmp(known.name, name) == 0)
            return &known;
    return 0;
}

static void choose_from_environment(void)
{
    const char *name = getenv("GRELVO_MACHINE");
    if (!name || !*name)
        name = default_machine_name();
    const struct machine_config *found = find_machine(name);
    if (!found) {
        fprintf(stderr, "GRELVO_MACHINE=%s is not a known machine; "
                        "modelling none\n", name);
        found = find_machine("none");
    }
    current = *found;
    // Only the exact text "1" sets the bit; "01" or "yes" leaves it 0.
    const char *bit = getenv("GRELVO_9A0");
    current.port_9a0_bit = (bit && strcmp(bit, "1") == 0) ? 1 : 0;
    // Set before the window calls, so that a machine_get made during them would return this choice
    // and not start another.
    chosen = 1;
    /* Only a PC-98 has a screen to show; the window opens when it first
     * shows something. */
    if (current.pc98) {
        window_follow_picture();
        if (!window_available() && getenv("GRELVO_MACHINE"))
            say_no_window("the modelled screen is not shown");
    }
}

int machine_environment_valid(void)
{
    const char *name = getenv("GRELVO_MACHINE");
    // An unset or empty name is valid, since the default is then used. Nothing is chosen here.
    if (!name || !*name || find_machine(name))
        return 1;
    fprintf(stderr, "grelvo: GRELVO_MACHINE=%s is not a machine grelvo models:", name);
    const char *separator = " ";
    for (const machine_config &known : known_machines) {
        fprintf(stderr, "%s%s", separator, known.name);
        separator = ", ";
    }
    fputc('\n', stderr);
    return 0;
}

const struct machine_config *machine_get(void)
{
    if (!chosen)
        choose_from_environment();
    return &current;
}

static void reset_models(void)
{
    pc98_model_reset();
    ga_model_reset();
    access_log_clear();
}

int machine_use(const char *name, int port_9a0_bit)
{
    const struct machine_config *found = find_machine(name);
    if (!found)
        return -1;
    current = *found;
    current.port_9a0_bit = port_9a0_bit ? 1 : 0;
    chosen = 1;
    reset_models();
    return 0;
}

void machine_use_environment(void)
{
    // Runs even when a machine has been chosen already, unlike machine_get.
    choose_from_environment();
    reset_models();
}
