/* The program's console texts, one table, in the console's encoding. */
#ifndef GRELVO_DRIVER_TEXTS_H
#define GRELVO_DRIVER_TEXTS_H

enum text_id {
    TEXT_BANNER,
    TEXT_USAGE,
    TEXT_DIR_NOT_FOUND,
    TEXT_UNSUPPORTED,
    TEXT_ABORT,
    TEXT_CANNOT_CREATE,
    TEXT_CANNOT_WRITE,
    TEXT_CANNOT_READ_INPUT,
    TEXT_COUNT
};

/* The text in the console's encoding (Shift-JIS or UTF-8). */
const char *text_get(enum text_id id);

#endif
