/* Shared helpers of the tests: a fresh temporary folder, files in it, and
 * every module put back to its start state. */
#ifndef GRELVO_TESTS_TEST_SUPPORT_H
#define GRELVO_TESTS_TEST_SUPPORT_H

#include <string>
#include <vector>

typedef std::vector<unsigned char> bytes;

/* A folder of its own for each test, removed at the end. */
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder &) = delete;
    temp_folder &operator=(const temp_folder &) = delete;
    /* Empties the folder: a fresh one in its place. */
    void renew();
    std::string path(const std::string &name) const;
    std::string write(const std::string &name, const bytes &data) const;
    const std::string &root() const { return root_; }

private:
    std::string root_;
};

bytes read_file(const std::string &path);
/* The names in a folder, sorted, without the dot entries. */
std::vector<std::string> list_folder(const std::string &path);
bool file_exists(const std::string &path);
/* Little-endian fields of a byte string. */
unsigned long le32(const bytes &data, size_t at);
unsigned le16(const bytes &data, size_t at);

#include "tests/support/run_reset.h"

#endif
