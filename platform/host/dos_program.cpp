/* The host's program start and its output files: an unknown machine named
 * in the environment ends the program before anything is printed; the
 * keys' signal handlers and the terminal's restoration at exit are in
 * place before the run begins.
 *
 * An output file's name always holds a complete file, the old one or the
 * new one, so that a run ended at any moment, by SIGKILL or a crash too,
 * leaves nothing incomplete under a picture's name and loses no picture
 * that was there:
 *   - A new file is made without a name (O_TMPFILE) in its folder and
 *     linked in under its name once it is complete: nothing is left
 *     behind by a kill, and one link costs less than a rename.
 *   - A file that replaces one is linked in under a temporary name beside
 *     it (".grelvo-PID-N.part": a dot file, which no pattern of the
 *     program's matches unless it asks for dot files, and no picture's
 *     extension) and renamed over the old one, whose mode (as root, owner
 *     and group too) it takes; a hard link to the old file keeps the old
 *     file.
 *   - Where the file system cannot make a file without a name (FAT), or
 *     the kernel cannot give it one (no /proc), every file is written
 *     under a temporary name and renamed. A second signal removes the
 *     temporary file being written; one that a kill left is removed by a
 *     later run once its process is gone (platform/host/output_folder.h).
 *   - As cp does: a file that is there and may be written, in a folder
 *     that takes no new name (read-only, or sticky and the file another
 *     user's), is written in place, and standard error says so; a
 *     symbolic link's file is written, where it is; a link to nothing is
 *     not written through; a name that exists as something other than a
 *     regular file (a device such as /dev/null, a FIFO) is written in
 *     place: it is what the user named.
 *
 * With --png the core's BMP file is written into memory (memfd) and never
 * has a name anywhere: once it is complete it is turned into the PNG file
 * (png_output.h), which is made and named as any output file is. The PNG
 * file is made from the very bytes the BMP file would have had, so the
 * two never differ in a pixel.
 *
 * The program's end flushes standard output, which may fail, and gives a
 * run that a signal ended the signal's own end. */
#include "platform/dos.h"

#include "platform/host/dos_program.h"
#include "platform/host/kit_keys.h"
#include "platform/host/png_origin.h"
#include "platform/host/output_folder.h"
#include "platform/host/png_output.h"
#include "platform/model/machine.h"
#include "platform/posix/dos_reports.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

enum output_kind {
    IN_PLACE,  /* under its own name from the start */
    UNNAMED,   /* no name until it is complete (or, replacing a file, a temporary one) */
    TEMPORARY, /* a temporary name from the start */
    IN_MEMORY  /* the BMP file that becomes a PNG file */
};

/* A file on its way to its name. */
struct pending_file {
    output_kind way = IN_PLACE;
    /* The file it becomes: the output name, or the file that a symbolic
     * link of that name leads to. */
    std::string target;
    bool replaces = false; /* a regular file is there now, whose status is old */
    struct stat old = {};
    std::string temporary; /* its temporary name, while it has one */
};

output_files_way way_wanted = OUTPUT_FILES_UNNAMED;
bool png_chosen;
/* No unnamed file can be given a name here (no /proc, and no privilege to
 * link from the descriptor): files are written under temporary names. */
bool link_refused;
bool in_place_allowed = true;
pending_file output; /* the file the core writes */

std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

/* Keeps errno across the calls that tidy up after a failure. */
struct errno_kept {
    int error = errno;
    ~errno_kept() { errno = error; }
};

/* The temporary name is told to the signal handlers before the file has
 * it, so that a second signal just as it is made still removes it. */
void hold_temporary(pending_file *file, const std::string &name)
{
    file->temporary = name;
    keys_output_file(name.c_str());
}

/* The temporary name given up: the file removed, or renamed already, or
 * never made under it. */
void forget_temporary(pending_file *file, bool remove)
{
    if (file->temporary.empty())
        return;
    if (remove)
        unlink(file->temporary.c_str());
    keys_output_file(NULL);
    file->temporary.clear();
}

/* What is under path now: 0 (nothing, or a regular file this user may
 * write: file->replaces, and file->target for a symbolic link), 1 for a
 * name to write in place (a device, a FIFO), or -1 with errno (ENOENT for
 * a link to nothing). */
int look_at_name(pending_file *file, const char *path)
{
    file->target = path;
    file->replaces = false;
    struct stat st;
    if (lstat(path, &st) != 0)
        return errno == ENOENT ? 0 : -1;
    if (S_ISLNK(st.st_mode)) {
        char *real = stat(path, &st) == 0 ? realpath(path, NULL) : NULL;
        if (!real)
            return -1;
        file->target = real;
        free(real);
    }
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    if (!S_ISREG(st.st_mode))
        return 1;
    if (access(file->target.c_str(), W_OK) != 0)
        return -1;
    file->replaces = true;
    file->old = st;
    return 0;
}

/* The folder refuses a new name (read-only, or sticky and the file
 * another user's) where the file itself may be written. */
bool folder_refuses_names(int error)
{
    return error == EACCES || error == EPERM;
}

bool unnamed_cannot_be_made(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

/* A link from the descriptor refused as such, not for want of room. */
bool link_cannot_be_made(int error)
{
    return error == ENOENT || error == EPERM || error == EACCES || error == EOPNOTSUPP ||
           error == EINVAL || error == EXDEV;
}

/* A new file without a name in folder, open for reading and writing (a
 * copy may need to read it back), or -1 with errno. */
int open_unnamed(const std::string &folder)
{
#ifdef O_TMPFILE
    return open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

/* A new file under a temporary name beside file->target, locked while it
 * is written (platform/host/output_folder.h): the descriptor, or -1 with
 * errno. */
int open_temporary(pending_file *file)
{
    std::string folder = folder_of(file->target);
    for (int tries = 0; tries < 100; tries++) {
        hold_temporary(file, output_folder_temporary_name(folder));
        int fd = open(file->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            flock(fd, LOCK_EX);
            return fd;
        }
        errno_kept kept;
        forget_temporary(file, false);
        if (kept.error != EEXIST)
            return -1;
    }
    return -1;
}

/* The file there, written in place as cp writes it; said on standard
 * error. Its name is told to the signal handlers: a second signal removes
 * it unfinished. */
int open_in_place(pending_file *file, const char *path)
{
    int fd = open(file->target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return -1;
    keys_output_file(file->target.c_str());
    file->way = IN_PLACE;
    dos_report(DOS_REPORT_OUTPUT_IN_PLACE, path, -1, 0);
    return fd;
}

/* A stream for path that gets path's name only when finished, or, where
 * that cannot be, path itself (see the top of this file). Null with
 * errno. */
FILE *open_pending(pending_file *file, const char *path)
{
    file->temporary.clear();
    file->way = IN_PLACE;
    int look = look_at_name(file, path);
    if (look < 0)
        return NULL;
    if (look == 1 || way_wanted == OUTPUT_FILES_IN_PLACE)
        return fopen(path, "wb");
    std::string folder = folder_of(file->target);
    output_folder_tidy(folder);
    int fd = -1;
    if (way_wanted == OUTPUT_FILES_UNNAMED && !link_refused) {
        file->way = UNNAMED;
        fd = open_unnamed(folder);
    }
    if (fd < 0 && (file->way != UNNAMED || unnamed_cannot_be_made(errno))) {
        file->way = TEMPORARY;
        fd = open_temporary(file);
    }
    if (fd < 0 && file->replaces && folder_refuses_names(errno) && in_place_allowed)
        fd = open_in_place(file, path);
    if (fd < 0)
        return NULL;
    FILE *out = fdopen(fd, "wb");
    if (!out) {
        errno_kept kept;
        close(fd);
        forget_temporary(file, true);
        keys_output_file(NULL);
    }
    return out;
}

/* The unnamed file open as fd gets the name name: through /proc, which any
 * user may, or straight from the descriptor, which needs a privilege on
 * kernels before 6.10. */
int link_unnamed(int fd, const char *name)
{
    char own[64];
    snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, own, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
#ifdef AT_EMPTY_PATH
    if (errno != EEXIST && linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0)
        return 0;
#endif
    return -1;
}

/* The whole file open as from, from its start, written to to. 0, or -1
 * with errno. */
int copy_whole(int from, int to)
{
    static char block[1 << 16];
    off_t at = 0;
    for (;;) {
        ssize_t got = pread(from, block, sizeof block, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? -1 : 0;
        for (ssize_t put = 0; put < got;) {
            ssize_t n = write(to, block + put, (size_t)(got - put));
            if (n < 0 && errno != EINTR)
                return -1;
            put += n > 0 ? n : 0;
        }
        at += got;
    }
}

/* The regular file now at file->target becomes the one replaced (a file
 * another writer made while this one was written). */
int take_as_replaced(pending_file *file)
{
    struct stat st;
    if (lstat(file->target.c_str(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EEXIST;
        return -1;
    }
    file->replaces = true;
    file->old = st;
    return 0;
}

/* The complete unnamed file gets a temporary name beside its target:
 * linked, or where no unnamed file can be named, copied into a new
 * temporary file, whose stream then takes *out's place. 0, or -1 with
 * errno, *out then closed and nothing left. */
int name_temporarily(pending_file *file, FILE **out)
{
    int fd = fileno(*out);
    flock(fd, LOCK_EX);
    std::string folder = folder_of(file->target);
    for (int tries = 0; tries < 100 && !link_refused; tries++) {
        hold_temporary(file, output_folder_temporary_name(folder));
        if (link_unnamed(fd, file->temporary.c_str()) == 0)
            return 0;
        errno_kept kept;
        forget_temporary(file, false);
        if (kept.error == EEXIST)
            continue;
        if (!link_cannot_be_made(kept.error)) {
            fclose(*out);
            return -1;
        }
        link_refused = true;
    }
    int copy = link_refused ? open_temporary(file) : -1;
    if (copy < 0 || copy_whole(fd, copy) != 0) {
        errno_kept kept;
        if (!link_refused)
            kept.error = EEXIST;
        fclose(*out);
        if (copy >= 0)
            close(copy);
        forget_temporary(file, true);
        return -1;
    }
    fclose(*out); /* the unnamed file is freed */
    *out = fdopen(copy, "wb");
    if (!*out) {
        errno_kept kept;
        close(copy);
        forget_temporary(file, true);
        return -1;
    }
    file->way = TEMPORARY;
    return 0;
}

/* The file replaced keeps its mode, and as root its owner and group, as cp
 * leaves them; a file system that keeps no such thing (FAT) keeps what it
 * can. The owner first: a change of owner clears the set-id bits. */
void take_old_status(const pending_file *file, int fd)
{
    if (!file->replaces)
        return;
    if (geteuid() == 0 && fchown(fd, file->old.st_uid, file->old.st_gid) != 0) {
        /* kept as far as the file system allows */
    }
    if (fchmod(fd, file->old.st_mode & 07777) != 0) {
        /* likewise */
    }
}

/* The old file written in place with the bytes of the file under its
 * temporary name, as cp writes it; said on standard error. 0, or -1 with
 * errno, the unfinished file removed. */
int copy_in_place(pending_file *file)
{
    int from = open(file->temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return -1;
    int result = -1;
    int to = open(file->target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (to >= 0) {
        dos_report(DOS_REPORT_OUTPUT_IN_PLACE, file->target.c_str(), -1, 0);
        result = copy_whole(from, to);
        if (close(to) != 0)
            result = -1;
        if (result != 0) {
            errno_kept kept;
            dos_remove_file(file->target.c_str());
        }
    }
    errno_kept kept;
    close(from);
    return result;
}

/* The file under its temporary name, complete, closed and renamed to its
 * target; where the folder refuses that (sticky, the old file another
 * user's) the old file is written in place with its bytes instead. 0, or
 * -1 with errno and nothing left but the old file. */
int finish_temporary(pending_file *file, FILE *out)
{
    take_old_status(file, fileno(out));
    if (fclose(out) != 0) {
        errno_kept kept;
        forget_temporary(file, true);
        return -1;
    }
    if (rename(file->temporary.c_str(), file->target.c_str()) == 0) {
        forget_temporary(file, false);
        return 0;
    }
    int result = file->replaces && folder_refuses_names(errno) ? copy_in_place(file) : -1;
    errno_kept kept;
    forget_temporary(file, true);
    return result;
}

/* A new unnamed file linked in under its name. 0; 1 when it must be
 * named as a replacing file is (the name was taken meanwhile, or no
 * unnamed file can be linked here); -1 with errno, out then closed and
 * nothing left. */
int link_new_file(pending_file *file, FILE *out)
{
    if (link_unnamed(fileno(out), file->target.c_str()) == 0) {
        if (fclose(out) == 0)
            return 0;
        errno_kept kept;
        unlink(file->target.c_str());
        return -1;
    }
    if (errno == EEXIST && take_as_replaced(file) == 0)
        return 1; /* another writer was first: replaced as any file is */
    if (link_cannot_be_made(errno)) {
        link_refused = true;
        return 1;
    }
    errno_kept kept;
    fclose(out);
    return -1;
}

/* The finished file: flushed, named and closed. 0, or -1 with errno
 * (nothing is then left of it, under its name or a temporary one). */
int finish_pending(pending_file *file, FILE *out)
{
    if (file->way == IN_PLACE || file->way == IN_MEMORY) {
        int closed = fclose(out);
        keys_output_file(NULL);
        return closed == 0 ? 0 : -1;
    }
    if (fflush(out) != 0) {
        errno_kept kept;
        fclose(out);
        forget_temporary(file, true);
        return -1;
    }
    if (file->way == UNNAMED) {
        /* Linked while it is open: closing the last descriptor of a file
         * without a name frees it. */
        int linked = file->replaces ? 1 : link_new_file(file, out);
        if (linked <= 0)
            return linked;
        if (name_temporarily(file, &out) != 0)
            return -1;
    }
    return finish_temporary(file, out);
}

/* A file that cannot be finished, its stream closed (out null: closed
 * already): nothing of it is left, under its name or a temporary one. */
void discard_pending(pending_file *file, FILE *out, const char *path)
{
    errno_kept kept;
    if (out)
        fclose(out);
    keys_output_file(NULL);
    if (file->way == IN_PLACE)
        dos_remove_file(file->target.empty() ? path : file->target.c_str());
    forget_temporary(file, true);
}

/* The BMP file that becomes the PNG file: in memory, read back whole. */
FILE *open_in_memory(void)
{
    int fd = memfd_create("grelvo-bmp", MFD_CLOEXEC);
    FILE *out = fd >= 0 ? fdopen(fd, "w+b") : tmpfile();
    if (!out && fd >= 0) {
        errno_kept kept;
        close(fd);
    }
    output.way = IN_MEMORY;
    output.target.clear();
    return out;
}

/* The complete BMP file open as bmp becomes the PNG file path, made and
 * named as any output file is; the BMP file is gone after it. */
int finish_png(FILE *bmp, const char *path)
{
    pending_file png_file;
    FILE *png = fflush(bmp) == 0 ? open_pending(&png_file, path) : NULL;
    int made = png ? png_from_bmp(fileno(bmp), png, png_origin_take()) : -1;
    {
        errno_kept kept;
        fclose(bmp);
    }
    if (made != 0) {
        if (png)
            discard_pending(&png_file, png, path);
        return -1;
    }
    return finish_pending(&png_file, png);
}

} // namespace

void output_files_in_place_allowed(int allowed)
{
    in_place_allowed = allowed != 0;
}

void output_files_use(enum output_files_way way)
{
    way_wanted = way;
    link_refused = false;
    output_folder_reset();
}

const char *dos_output_extension(void)
{
    return png_chosen ? ".png" : ".bmp";
}

int dos_output_choose_png(int with_alpha)
{
    png_chosen = true;
    png_take_alpha(with_alpha);
    return 0;
}

void dos_program_start(void)
{
    if (!machine_environment_valid())
        exit(1);
    keys_start();
}

/* With --png the BMP file is only a step: it never has a name, and it is
 * read back to make the PNG file. */
FILE *dos_output_open(const char *path)
{
    FILE *out = png_chosen ? open_in_memory() : open_pending(&output, path);
    if (out)
        written_files_add(path);
    return out;
}

int dos_output_done(FILE *out, const char *path)
{
    int done = png_chosen ? finish_png(out, path) : finish_pending(&output, out);
    if (done == 0) {
        output_folder_probe_case(path);
        written_files_complete(path);
    }
    return done;
}

void dos_output_discard(const char *path)
{
    discard_pending(&output, NULL, path);
}

void dos_program_end(int status)
{
    /* The terminal first: the flush below may wait on a reader. */
    keys_terminal_restore();
    /* What standard output still holds goes now; a failure there, or an
     * earlier one, is the run's failure too. */
    errno = 0;
    if (fflush(stdout) != 0 || ferror(stdout)) {
        dos_report(DOS_REPORT_STDOUT_NOT_WRITTEN, NULL, -1, 0);
        status = 1;
    }
    keys_end_by_signal();
    exit(status);
}

/* A terminal or a window never waits on a save: nothing to give way to. */
void dos_output_block(void)
{
}
