/*
 * Gives tests a temporary folder that lives as long as its temp_folder object, and plain helpers
 * to write, read, list and decode files in it.
 */
#include "tests/test_support.h"


#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

static std::string make_folder()
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char pattern[] = "/tmp/grelvo-test-XXXXXX";
    return mkdtemp(pattern);
}

static void remove_folder(const std::string &root)
{
    std::string command = "rm -rf '" + root + "'";
    if (system(command.c_str()) != 0)
        fprintf(stderr, "could not remove %s\n", root.c_str());
}

temp_folder::temp_folder() : root_(make_folder()) {}

temp_folder::~temp_folder()
{
    remove_folder(root_);
}

void temp_folder::renew()
{
    // The new folder has another name, so a path obtained before this call no longer leads
    // anywhere; ask path() again.
    remove_folder(root_);
    root_ = make_folder();
}

std::string temp_folder::path(const std::string &name) const
{
    return root_ + "/" + name;
}

std::string temp_folder::write(const std::string &name, const bytes &data) const
{
    std::string full = path(name);
    FILE *f = fopen(full.c_str(), "wb");
    if (f) {
        if (!data.empty())
            fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    return full;
}

bytes read_file(const std::string &path)
{
    bytes data;
    FILE *f = fopen(path.c_str(), "rb");
    // A file that cannot be opened gives the same empty result as an empty one; file_exists tells
    // them apart.
    if (!f)
        return data;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    fclose(f);
    return data;
}

std::vector<std::string> list_folder(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(path.c_str())) {
        while (struct dirent *entry = readdir(dir))
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    // readdir promises no order, and the tests compare the list with fixed ones.
    std::sort(names.begin(), names.end());
    return names;
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

unsigned le16(const bytes &data, size_t at)
{
    // Bytes 34 12 give 0x1234. The index is not checked, so at + 1 must lie inside data.
    return data[at] | (data[at + 1] << 8);
}

unsigned long le32(const bytes &data, size_t at)
{
    return le16(data, at) | ((unsigned long)le16(data, at + 2) << 16);
}
