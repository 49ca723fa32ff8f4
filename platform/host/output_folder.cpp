#include "platform/host/output_folder.h"

#include "platform/dos.h"
#include "platform/posix/dos_reports.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace {

const char temporary_prefix[] = ".grelvo-";
const char temporary_suffix[] = ".part";

long process_id;
unsigned long temporaries_named;
std::set<std::string> folders_tidied;
std::set<std::string> folders_probed;

/* The process id in a temporary name of grelvo's (".grelvo-PID-N.part"),
 * or 0 for any other name. */
long temporary_owner(const char *name)
{
    size_t prefix = sizeof temporary_prefix - 1, suffix = sizeof temporary_suffix - 1;
    size_t length = strlen(name);
    if (length <= prefix + suffix || strncmp(name, temporary_prefix, prefix) != 0 ||
        strcmp(name + length - suffix, temporary_suffix) != 0)
        return 0;
    const char *at = name + prefix;
    char *end;
    long owner = strtol(at, &end, 10);
    if (end == at || *end != '-' || owner <= 0)
        return 0;
    at = end + 1;
    strtoul(at, &end, 10);
    return end != at && end == name + length - suffix ? owner : 0;
}

/* A process by that id exists (one of another user's included). */
bool process_exists(long id)
{
    return kill((pid_t)id, 0) == 0 || errno == EPERM;
}

/* A file whose writer has gone: no process holds its lock. Each save
 * under a temporary name holds one, so that a run whose id means another
 * process here (another PID namespace sharing the folder) keeps its file. */
bool left_unlocked(int folder, const char *name)
{
    int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool unlocked = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return unlocked;
}

} // namespace

std::string output_folder_temporary_name(const std::string &folder)
{
    if (!process_id)
        process_id = (long)getpid();
    char name[64];
    snprintf(name, sizeof name, "%s%ld-%lu%s", temporary_prefix, process_id,
             temporaries_named++, temporary_suffix);
    return folder + name;
}

void output_folder_tidy(const std::string &folder)
{
    if (!folders_tidied.insert(folder).second)
        return;
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return; /* the save itself will say why */
    long own = (long)getpid();
    unsigned long removed = 0;
    while (struct dirent *entry = readdir(dir)) {
        long owner = temporary_owner(entry->d_name);
        if (owner == 0 || owner == own || process_exists(owner) ||
            !left_unlocked(dirfd(dir), entry->d_name))
            continue;
        if (unlinkat(dirfd(dir), entry->d_name, 0) == 0)
            removed++;
    }
    closedir(dir);
    if (removed)
        dos_report(DOS_REPORT_OUTPUT_LEFTOVERS_REMOVED, folder.c_str(), -1, removed);
}

void output_folder_probe_case(const char *path)
{
    const char *slash = strrchr(path, '/');
    std::string folder = slash ? std::string(path, (size_t)(slash - path) + 1) : std::string();
    if (!folders_probed.insert(folder).second)
        return;
    std::string turned = path;
    bool letters = false;
    for (size_t i = slash ? (size_t)(slash - path) + 1 : 0; i < turned.size(); i++) {
        char c = turned[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            turned[i] = (char)(c ^ 0x20);
            letters = true;
        }
    }
    struct stat named, other;
    if (letters && lstat(path, &named) == 0 && lstat(turned.c_str(), &other) == 0 &&
        named.st_dev == other.st_dev && named.st_ino == other.st_ino)
        written_files_fold(path);
}

void output_folder_reset(void)
{
    folders_tidied.clear();
    folders_probed.clear();
}
