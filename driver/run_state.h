/* The run's settings and the buffers every subsystem shares. The run driver
 * sets the settings at start-up; the show-and-save flow toggles key_wait
 * around each save; the display code keeps colour_mode. */
#ifndef GRELVO_DRIVER_RUN_STATE_H
#define GRELVO_DRIVER_RUN_STATE_H

#include "platform/dos.h"

/* Display kinds. */
enum {
    DISPLAY_UNKNOWN = -1, /* not detected yet */
    DISPLAY_NONE = 0,     /* no screen: the run is a converter */
    DISPLAY_PC9821 = 1,   /* the PC-9821's 640x480 256-colour mode */
    DISPLAY_GA1024 = 2    /* a GA-1024 accelerator board */
};

/* Colour modes of the screen. */
enum { COLOUR_MODE_PALETTE = 8, COLOUR_MODE_TRUE = 24 };

/* The widest input rows: the PlayStation frame buffer's 1024 16-bit units. */
enum {
    ROW_MAX_BYTES = 2048,
    ROW_MAX_PIXELS_4BIT = 4096,
    ROW_MAX_PIXELS_8BIT = 2048,
    ROW_MAX_PIXELS_16BIT = 1024
};

/* The settings, each with its start value in run_state.cpp. */
extern int display_kind; /* a DISPLAY_ kind */
extern int key_wait;     /* 1: wait for a key after each shown image */
extern int key_beep;     /* 1: ring the bell before waiting */
extern int save_mode;    /* 0: save on S; 1: converter, save everything */
extern int colour_mode;  /* a COLOUR_MODE_: what the screen is set up for */
/* 1: every file is searched for TIM images, whatever its name (--scan,
 * image/file_search.h); 0: files are read as their names say. */
extern int scan_files;
/* The alpha the output files carry, a TIM_ALPHA_ mode (image/tim_alpha.h):
 * not none only for PNG files (--png, --alpha), whose BMP files then hold
 * each colour's alpha in their fourth bytes (image/bmp_writer.h). */
extern int output_alpha;
/* The search's places: 1 every byte, 4 every 4-byte boundary
 * (--scan-align). */
extern int scan_align;
/* 1: the search lists what it finds (--list): images are read and
 * counted, nothing is shown or saved. */
extern int scan_list;
/* 1: true-colour images are centred; nothing changes it. */
extern const int centre_image;
/* 1: every .pac file is read as a pack, whatever its name (--pack); 0:
 * only face.pac is. */
extern int pack_any_name;

/* Entries blue, green, red, 0: the order of a BMP colour table. */
extern unsigned char g_palette[256][4];

/* The output directory (ending in the separator, or a bare drive) followed
 * by the current output file name. */
enum { OUT_PATH_SIZE = DOS_PATH_SIZE + DOS_NAME_SIZE + 16 };
extern char out_path[OUT_PATH_SIZE];

/* The parts of the current input path. */
extern char in_drive[DOS_DRIVE_SIZE];
extern char in_dir[DOS_DIR_SIZE];
extern char in_name[DOS_NAME_SIZE];
extern char in_ext[DOS_EXT_SIZE];

/* Exit statuses. */
enum { EXIT_STATUS_OK = 0, EXIT_STATUS_ERROR = 1 };

/* Puts every setting and shared buffer back to its start value (tests). */
void run_state_reset(void);

#endif
