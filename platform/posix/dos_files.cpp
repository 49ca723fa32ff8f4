/* The DOS services on a POSIX file system.
 *
 * Directory search: DOS wildcards (* any run of characters, ? one character)
 * matched without regard to ASCII case against the entries of the pattern's
 * folder. The matches are handed out sorted by name (byte order), so a run
 * is the same on every file system. A component without wildcards that
 * names an entry exactly finds that entry alone. A name that starts with
 * a dot is matched only by a pattern that starts with one, as shells do:
 * "*" leaves .hidden.tim alone, ".*" and the name itself take it. Mask
 * 06h finds regular files only (never FIFOs or devices, which would block
 * or never end); mask 10h finds folders and regular files. A folder that
 * cannot be listed is told apart from one where nothing matches.
 *
 * Paths: '/' separates folders; there are no drive letters, so a name
 * ending in a colon is an ordinary name. */
#include "platform/dos.h"
#include "platform/dos_name_cut.h"
#include "platform/dos_split.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct find_state {
    std::vector<std::string> names;
    size_t next = 0;
};

bool wildcard_match(const char *pattern, const char *name)
{
    /* Iterative matcher with one backtrack point: linear in practice and
     * never recursive, whatever the pattern. */
    const char *star = nullptr;
    const char *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || dos_ascii_lower(*pattern) == dos_ascii_lower(*name)) {
            pattern++;
            name++;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        pattern++;
    return *pattern == 0;
}

/* DOS lets NAME.* match NAME with no extension at all. */
bool dos_name_match(const char *pattern, const char *name)
{
    if (wildcard_match(pattern, name))
        return true;
    size_t n = strlen(pattern);
    if (n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*' && !strchr(name, '.')) {
        std::string stem(pattern, n - 2);
        return wildcard_match(stem.c_str(), name);
    }
    return false;
}

bool has_wildcards(const char *s)
{
    return strpbrk(s, "*?") != nullptr;
}

bool entry_wanted(const std::string &path, int attributes)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode))
        return true;
    return (attributes & DOS_FIND_DIRS) && S_ISDIR(st.st_mode);
}

/* The entry's type as the directory lists it, where the file system says:
 * a search of a large folder then costs no status call for each file.
 * Links, and types the listing leaves open, are asked of the file. */
bool listed_entry_wanted(const std::string &path, const struct dirent *entry, int attributes)
{
    switch (entry->d_type) {
    case DT_REG:
        return true;
    case DT_DIR:
        return (attributes & DOS_FIND_DIRS) != 0;
    case DT_LNK:
    case DT_UNKNOWN:
        return entry_wanted(path, attributes);
    default:
        return false; /* FIFOs, devices, sockets */
    }
}

void free_state(struct dos_find_record *record)
{
    delete static_cast<find_state *>(record->state);
    record->state = nullptr;
}

} // namespace

int dos_find_next(struct dos_find_record *record)
{
    find_state *state = static_cast<find_state *>(record->state);
    if (!state)
        return -1;
    while (state->next < state->names.size()) {
        const std::string &name = state->names[state->next++];
        if (name.size() < sizeof record->name) {
            memcpy(record->name, name.c_str(), name.size() + 1);
            return 0;
        }
    }
    free_state(record);
    return -1;
}

int dos_find_first(const char *pattern, int attributes,
                   struct dos_find_record *record)
{
    free_state(record);
    record->name[0] = 0;
    const char *slash = strrchr(pattern, '/');
    std::string folder = slash ? std::string(pattern, slash - pattern + 1) : std::string();
    const char *mask = slash ? slash + 1 : pattern;
    if (*mask == 0)
        return -1;
    std::string folder_path = folder.empty() ? std::string(".") : folder;

    find_state *state = new find_state;
    if (!has_wildcards(mask) && entry_wanted(folder + mask, attributes)) {
        state->names.push_back(mask);
    } else {
        DIR *dir = opendir(folder_path.c_str());
        if (!dir) {
            /* Not "nothing matches": the folder itself cannot be listed. */
            int error = errno;
            delete state;
            errno = error;
            return DOS_FIND_UNSEARCHABLE;
        }
        while (struct dirent *entry = readdir(dir)) {
            const char *name = entry->d_name;
            if (!strcmp(name, ".") || !strcmp(name, ".."))
                continue;
            if (name[0] == '.' && mask[0] != '.')
                continue;
            if (dos_name_match(mask, name) && listed_entry_wanted(folder + name, entry, attributes))
                state->names.push_back(name);
        }
        closedir(dir);
        std::sort(state->names.begin(), state->names.end());
    }
    record->state = state;
    return dos_find_next(record);
}

int dos_split_path(const char *path, char *drive, char *dir, char *name,
                   char *ext)
{
    const char *slash = strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    /* A leading dot starts a hidden name, not an extension. */
    const char *dot = strrchr(base, '.');
    if (dot == base)
        dot = nullptr;
    size_t base_length = dot ? (size_t)(dot - base) : strlen(base);
    drive[0] = 0;
    if (dos_split_copy(dir, DOS_DIR_SIZE, path, base - path) != 0 ||
        dos_split_copy(name, DOS_NAME_SIZE, base, base_length) != 0 ||
        dos_split_copy(ext, DOS_EXT_SIZE, dot ? dot : "", dot ? strlen(dot) : 0) != 0) {
        dir[0] = name[0] = ext[0] = 0;
        return -1;
    }
    return 0;
}

int dos_uses_drive_letters(void)
{
    return 0;
}

int dos_is_option_prefix(char c)
{
    return c == '-';
}

/* A backslash is taken as a separator too, for folder names typed the DOS
 * way ("out\\"). */
int dos_is_separator(char c)
{
    return c == '/' || c == '\\';
}

int dos_is_folder(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int dos_open_readonly(const char *path)
{
    return open(path, O_RDONLY | O_CLOEXEC);
}

/* One walk of the path for the handle and the size alike: the status
 * comes from the open file. */
int dos_open_sized(const char *path, long *size)
{
    int handle = dos_open_readonly(path);
    if (handle < 0)
        return -1;
    struct stat st;
    if (fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(handle);
        return -1;
    }
    *size = (long)st.st_size;
    return handle;
}

FILE *dos_stream_for_handle(int handle, const char *path)
{
    (void)path;
    FILE *stream = fdopen(handle, "rb");
    if (!stream)
        close(handle);
    return stream;
}

void dos_close(int handle)
{
    close(handle);
}

unsigned dos_name_cut(const char *name, unsigned most)
{
    return utf8_name_cut(name, most);
}

/* Asked of the open file, not by a seek to its end, which the C library
 * answers by reading the file's last block. */
dos_offset dos_stream_size(FILE *stream)
{
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return (dos_offset)st.st_size;
}

/* Only a regular file is removed: an output name may also be a device
 * such as /dev/full, which must stay. */
void dos_remove_file(const char *path)
{
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode))
        unlink(path);
}

unsigned long dos_milliseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (unsigned long)now.tv_sec * 1000UL + (unsigned long)(now.tv_nsec / 1000000);
}
