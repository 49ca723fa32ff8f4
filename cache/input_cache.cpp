/* The input cache. At most one file is held in EMS at a time: the one
 * opened with "rb-". Its stream is a real stream on the same file, which
 * gives it its identity and is what is finally closed; reads, seeks and
 * tells on it are served from the EMS copy and never reach the disk. */
#include "cache/input_cache.h"

#include "platform/dos.h"
#include "platform/kit.h"

#include <string.h>

/* The standard stream's seek and tell, with positions beyond 4 GiB on the
 * host (the DOS library has only the 32-bit pair, which there is all). */
static int stream_seek(FILE *stream, dos_offset offset, int whence)
{
#ifdef GRELVO_DOS
    return fseek(stream, offset, whence);
#else
    return fseeko(stream, (off_t)offset, whence);
#endif
}

static dos_offset stream_tell(FILE *stream)
{
#ifdef GRELVO_DOS
    return ftell(stream);
#else
    return (dos_offset)ftello(stream);
#endif
}

/* The served view of a found image (cache_view_open); none on DOS, where
 * nothing opens one and the tests of it below fold away. */
#ifdef GRELVO_DOS
enum { CACHE_HAS_VIEW = 0 };
#else
enum { CACHE_HAS_VIEW = 1 };
#endif
static FILE *view_stream = NULL;
static const unsigned char *view_bytes = NULL;
static dos_offset view_size = 0;
static dos_offset view_pos = 0;

static int is_viewed(FILE *stream)
{
    return CACHE_HAS_VIEW && view_stream != NULL && stream == view_stream;
}

void cache_view_open(FILE *stream, const unsigned char *bytes, dos_offset size)
{
    view_stream = stream;
    view_bytes = bytes;
    view_size = size;
    view_pos = 0;
    cache_input_opens++;
}

void cache_view_close(void)
{
    view_stream = NULL;
    view_bytes = NULL;
    view_size = view_pos = 0;
}

/* Whole items from the view, as fread gives them. */
static unsigned view_read(void *buffer, unsigned size, unsigned count)
{
    if (size == 0 || count == 0 || view_pos >= view_size)
        return 0;
    unsigned long left = (unsigned long)(view_size - view_pos);
    unsigned long items = left / size < count ? left / size : count;
    memcpy(buffer, view_bytes + view_pos, items * size);
    view_pos += (dos_offset)(items * size);
    return (unsigned)items;
}

/* A seek of the view: positions never go negative; past the end is
 * allowed, as for files. */
static int view_seek(dos_offset offset, int whence)
{
    dos_offset base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? view_pos
                    : whence == SEEK_END ? view_size : -1;
    if (base < 0 || (offset < 0 && base + offset < 0) ||
        (offset > 0 && base > dos_offset_max - offset))
        return -1;
    view_pos = base + offset;
    return 0;
}

int cache_state = CACHE_NOT_PROBED;
unsigned cache_handle = 0;
dos_offset cache_size = 0;
dos_offset cache_pos = 0;
FILE *cache_stream = NULL;
unsigned long cache_input_opens = 0;

void cache_reset(void)
{
    cache_state = CACHE_NOT_PROBED;
    cache_handle = 0;
    cache_size = cache_pos = 0;
    cache_stream = NULL;
    cache_view_close();
}

static const char cache_name[8] = {'E', 'F', '_', 'T', 'M', 'P', 0, 0};

static void cache_probe(void)
{
    if (cache_state == CACHE_NOT_PROBED)
        cache_state = kit_ems_exist() ? CACHE_EMPTY : CACHE_NO_EMS;
}

static int is_cached(FILE *stream)
{
    return cache_state == CACHE_HOLDS_FILE && stream == cache_stream;
}

/* Copies the file open as file, size bytes from its start, into a fresh
 * EMS handle: the handle, or 0 when the driver refuses or the load fails
 * (nothing is then left allocated). */
static unsigned copy_into_ems(int file, long size)
{
    unsigned handle = kit_ems_allocate((unsigned long)size);
    if (handle == 0)
        return 0;
    kit_ems_setname(handle, cache_name); /* unnamed still works, see release */
    if (kit_ems_load(file, handle, 0, (unsigned long)size) != size) {
        kit_ems_free(handle);
        return 0;
    }
    return handle;
}

FILE *cache_fopen(const char *path, const char *mode)
{
    cache_probe();
    if (mode[0] == 'r')
        cache_input_opens++;
    if (strcmp(mode, "rb-") != 0)
        return fopen(path, mode);
    if (cache_state != CACHE_EMPTY)
        return fopen(path, "rb");
    long size = 0;
    int file = dos_open_sized(path, &size);
    unsigned handle = file >= 0 && size > 0 ? copy_into_ems(file, size) : 0;
    if (handle == 0) {
        if (file >= 0)
            dos_close(file);
        return fopen(path, "rb");
    }
    /* The stream is made from the handle the copy was read through, which
     * spares the host a second open of the file. */
    FILE *stream = dos_stream_for_handle(file, path);
    if (!stream) {
        /* The file went away after it was copied: keep no orphan copy. */
        kit_ems_free(handle);
        return NULL;
    }
    cache_state = CACHE_HOLDS_FILE;
    cache_handle = handle;
    cache_size = size;
    cache_pos = 0;
    cache_stream = stream;
    return stream;
}

unsigned cache_fread(void *buffer, unsigned size, unsigned count, FILE *stream)
{
    if (is_viewed(stream))
        return view_read(buffer, size, count);
    if (!is_cached(stream))
        return (unsigned)fread(buffer, size, count, stream);
    if (size == 0 || count == 0)
        return 0;
    unsigned long total = (unsigned long)size * count;
    unsigned long items = count;
    if (cache_pos >= cache_size)
        items = 0;
    else if ((unsigned long)(cache_size - cache_pos) < total)
        items = (unsigned long)(cache_size - cache_pos) / size;
    if (items == 0)
        return 0;
    if (kit_ems_read(cache_handle, (unsigned long)cache_pos, buffer, items * size) != 0)
        return 0;
    cache_pos += (dos_offset)(items * size);
    return (unsigned)items;
}

int cache_fseek(FILE *stream, dos_offset offset, int whence)
{
    if (is_viewed(stream))
        return view_seek(offset, whence);
    if (!is_cached(stream))
        return stream_seek(stream, offset, whence);
    dos_offset base;
    if (whence == SEEK_SET)
        base = 0;
    else if (whence == SEEK_CUR)
        base = cache_pos;
    else if (whence == SEEK_END)
        base = cache_size;
    else
        return -1;
    /* Positions never go negative; past the end is allowed, as for files. */
    if (offset < 0 && base + offset < 0)
        return -1;
    if (offset > 0 && base > dos_offset_max - offset)
        return -1;
    cache_pos = base + offset;
    return 0;
}

dos_offset cache_ftell(FILE *stream)
{
    if (is_viewed(stream))
        return view_pos;
    return is_cached(stream) ? cache_pos : stream_tell(stream);
}

int cache_fclose(FILE *stream)
{
    if (is_viewed(stream))
        cache_view_close();
    if (is_cached(stream)) {
        cache_state = CACHE_EMPTY;
        cache_stream = NULL;
        kit_ems_free(cache_handle);
    }
    return fclose(stream);
}

void cache_release(void)
{
    cache_probe();
    if (cache_state < 0)
        return;
    unsigned handle = kit_ems_findname(cache_name);
    if (handle != 0)
        kit_ems_free(handle);
}

dos_offset cache_file_size(FILE *stream)
{
    if (is_viewed(stream))
        return view_size;
    return is_cached(stream) ? cache_size : dos_stream_size(stream);
}

unsigned cache_fread_zeroed(void *buffer, unsigned count, FILE *stream)
{
    unsigned got = cache_fread(buffer, 1, count, stream);
    memset((unsigned char *)buffer + got, 0, count - got);
    return got;
}

void cache_set_buffer(FILE *stream, char *buffer, unsigned size)
{
#ifdef GRELVO_DOS
    (void)stream;
    (void)buffer;
    (void)size;
#else
    setvbuf(stream, buffer, buffer ? _IOFBF : _IONBF, size);
#endif
}
