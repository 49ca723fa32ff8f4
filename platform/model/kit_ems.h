/* EMS in memory: 16,384-byte pages, a capacity, up to 255 named handles.
 *
 * Set up once, at the first EMS call, from GRELVO_EMS, a comma-separated
 * list (empty: present, 2048 pages):
 *   off              no EMS driver
 *   pages=N          capacity of N pages
 *   refuse-allocate  every allocation is refused
 *   fail-name        naming a handle fails
 *   fail-load        loading a file into a handle fails
 *   leftover         a handle named EF_TMP is allocated before the run, as
 *                    an earlier run that did not free its copy leaves it
 * With GRELVO_EMS_TRACE=1 every call is written to standard error as one
 * line, so a run's use of EMS can be seen from outside. */
#ifndef GRELVO_PLATFORM_MODEL_KIT_EMS_H
#define GRELVO_PLATFORM_MODEL_KIT_EMS_H

#include "platform/kit.h"

enum { EMS_PAGE_SIZE = KIT_EMS_PAGE_SIZE, EMS_MAX_HANDLES = 255 };

struct ems_config {
    int present;
    unsigned long pages;
    int refuse_allocate;
    int fail_name;
    int fail_load;
    int leftover;
};

/* Sets the model up afresh (all handles gone) with config. */
void ems_model_configure(const struct ems_config *config);
/* Sets it up afresh as it is when GRELVO_EMS is not set (tests). */
void ems_model_reset(void);

/* What the model holds now, and how often it was read. */
int ems_model_handles_in_use(void);
unsigned long ems_model_pages_in_use(void);
unsigned long ems_model_read_calls(void);
unsigned long ems_model_load_chunks(void);
/* Memory blocks taken from the system since the model was set up. */
unsigned long ems_model_blocks_made(void);

#endif
