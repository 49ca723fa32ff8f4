#include "platform/dos.h"
#include "platform/dos_name_cut.h"

#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Runs a search to its end: 0 means the record holds a name, anything else stops the loop. No
// match and a missing folder both give an empty list.
std::vector<std::string> find_all(const std::string &pattern, int attributes)
{
    std::vector<std::string> names;
    // The same record goes to every call, since dos_find_next has nothing else to tell it which
    // search to continue.
    dos_find_record record = {};
    for (int r = dos_find_first(pattern.c_str(), attributes, &record); r == 0;
         r = dos_find_next(&record))
        names.push_back(record.name);
    return names;
}

// Lists written with this type stand in parentheses inside the macros, as the preprocessor would
// otherwise split them at their commas.
typedef std::vector<std::string> names;

TEST(DosSearch, WildcardsIgnoreCaseAndComeSorted)
{
    temp_folder f;
    for (const char *n : {"b.tim", "A.TIM", "c.Tim", "face.pac", "README", "x.tim.bak", ".h.tim"})
        f.write(n, bytes{1});
    // A folder whose name fits the pattern: DOS_FIND_FILES must skip it, and DOS_FIND_DIRS adds it
    // to the files instead of replacing them.
    mkdir(f.path("dir.tim").c_str(), 0755);
    std::string d = f.root() + "/";
    // The pattern must fit the whole name, so x.tim.bak stays out. Sorting goes by byte value,
    // capitals first, which is why README comes before b.tim further down.
    EXPECT_EQ(find_all(d + "*.tim", DOS_FIND_FILES), (names{"A.TIM", "b.tim", "c.Tim"}));
    EXPECT_EQ(find_all(d + "?.TIM", DOS_FIND_FILES), (names{"A.TIM", "b.tim", "c.Tim"}));
    EXPECT_EQ(find_all(d + "FACE.PAC", DOS_FIND_FILES), (names{"face.pac"}));
    // As in DOS, ".*" also fits a name with no extension.
    EXPECT_EQ(find_all(d + "readme.*", DOS_FIND_FILES), (names{"README"}));
    EXPECT_EQ(find_all(d + "*.tim", DOS_FIND_DIRS), (names{"A.TIM", "b.tim", "c.Tim", "dir.tim"}));
    // As in a shell, a leading dot is matched only by a leading dot.
    EXPECT_EQ(find_all(d + "*", DOS_FIND_FILES),
              (names{"A.TIM", "README", "b.tim", "c.Tim", "face.pac", "x.tim.bak"}));
    EXPECT_EQ(find_all(d + ".*.tim", DOS_FIND_FILES), (names{".h.tim"}));
    EXPECT_EQ(find_all(d + ".h.tim", DOS_FIND_FILES), (names{".h.tim"}));
    EXPECT_EQ(find_all(d + "dir.tim", DOS_FIND_FILES), names{});
    EXPECT_EQ(find_all(d + "*.xyz", DOS_FIND_FILES), names{});
    EXPECT_EQ(find_all(d + "nowhere/*.tim", DOS_FIND_FILES), names{});
}

TEST(DosSearch, AnExactNameFindsThatEntryAlone)
{
    temp_folder f;
    // Two names that differ only in case, which needs a case-sensitive file system. Matching
    // without case would give both, and DOS_FIND_DIRS lets files through, so only the preference
    // for the exact name leaves "Out" out.
    f.write("Out", bytes{1});
    mkdir(f.path("out").c_str(), 0755);
    EXPECT_EQ(find_all(f.path("out"), DOS_FIND_DIRS), (names{"out"}));
}

TEST(DosSearch, LeavesFifosAloneAndTakesLinksForWhatTheyPointTo)
{
    temp_folder f;
    // Opening a FIFO for reading can block until something writes to it, so the search must not
    // offer one.
    mkfifo(f.path("pipe.tim").c_str(), 0644);
    f.write("real.bin", bytes{1});
    mkdir(f.path("sub").c_str(), 0755);
    // The target decides what a link counts as: file-link.tim is a file and dir-link.tim a folder,
    // while the links to the FIFO and to nothing are left out. The targets are relative to the
    // folder holding the link.
    ASSERT_EQ(symlink("real.bin", f.path("file-link.tim").c_str()), 0);
    ASSERT_EQ(symlink("pipe.tim", f.path("pipe-link.tim").c_str()), 0);
    ASSERT_EQ(symlink("gone.bin", f.path("dangling.tim").c_str()), 0);
    ASSERT_EQ(symlink("sub", f.path("dir-link.tim").c_str()), 0);
    EXPECT_EQ(find_all(f.path("*.tim"), DOS_FIND_FILES), (names{"file-link.tim"}));
    EXPECT_EQ(find_all(f.path("*.tim"), DOS_FIND_DIRS), (names{"dir-link.tim", "file-link.tim"}));
}

TEST(DosPath, SplitsIntoItsParts)
{
    // The extension starts at the last dot and keeps it, but a dot that begins the name starts
    // none. The folder keeps its closing slash. There are no drives on the host, so "B:" stays in
    // the name.
    struct { const char *path, *dir, *name, *ext; } cases[] = {
        {"FACE.PAC", "", "FACE", ".PAC"},
        {"data/img/foo.tim", "data/img/", "foo", ".tim"},
        {"/abs/archive.tar.tim", "/abs/", "archive.tar", ".tim"},
        {"README", "", "README", ""},
        {"dir/.hidden", "dir/", ".hidden", ""},
        {"B:x.tim", "", "B:x", ".tim"},
    };
    for (auto &c : cases) {
        char drive[DOS_DRIVE_SIZE], dir[DOS_DIR_SIZE], name[DOS_NAME_SIZE], ext[DOS_EXT_SIZE];
        ASSERT_EQ(dos_split_path(c.path, drive, dir, name, ext), 0) << c.path;
        EXPECT_STREQ(drive, "") << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
}

TEST(DosPath, RefusesPartsTooLongForTheirBuffers)
{
    std::string long_name(DOS_NAME_SIZE + 10, 'n');
    std::string deep(DOS_DIR_SIZE + 10, 'd');
    char drive[DOS_DRIVE_SIZE], dir[DOS_DIR_SIZE], name[DOS_NAME_SIZE], ext[DOS_EXT_SIZE];
    EXPECT_EQ(dos_split_path((long_name + ".tim").c_str(), drive, dir, name, ext), -1);
    // A part that is too long is refused with an empty string, not cut short.
    EXPECT_STREQ(name, "");
    EXPECT_EQ(dos_split_path((deep + "/x.tim").c_str(), drive, dir, name, ext), -1);
}

} // namespace

/* A name cut for a number keeps whole characters: UTF-8 on the host,
 * Shift-JIS on DOS; ASCII names cut where they always were. */
TEST(DosNames, CutsFallBetweenCharacters)
{
    // The numbers are bytes: the limit, then the length kept under each encoding. In the third row
    // UTF-8 keeps one character of 3 bytes, while Shift-JIS reads the same bytes as pairs and
    // keeps two, so 4. In "AB\x82..." the bytes after B can only continue a UTF-8 character, so
    // the cut goes back past them to 1. A name within the limit, such as "AB", keeps its full
    // length.
    struct { const char *name; unsigned most, utf8, sjis; } cases[] = {
        {"ABCDEFGH", 5, 5, 5},
        {"AB", 5, 2, 2},
        {"\xE3\x81\x8B\xE3\x81\x8A", 5, 3, 4},         /* かお in UTF-8 */
        {"\x82\xA9\x82\xA8\x82\xA9\x82\xA8", 5, 0, 4}, /* かおかお in Shift-JIS */
        {"A\x82\xA9\x82\xA8", 5, 5, 5},                /* A, か, お in Shift-JIS */
        {"AB\x82\xA9\x82\xA8", 5, 1, 4},
        {"\xB6\xB7\xB8\xB9\xBA\xBB", 5, 0, 5},          /* half-width katakana: one byte each in Shift-JIS */
        {"\xE3\x81\x8B", 2, 0, 2},
    };
    for (auto &c : cases) {
        // Both functions are called here, whichever system the test runs on.
        EXPECT_EQ(utf8_name_cut(c.name, c.most), c.utf8) << c.name;
        EXPECT_EQ(sjis_name_cut(c.name, c.most), c.sjis) << c.name;
    }
}
