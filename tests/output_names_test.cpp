/*
 * Checks how an output file's name is built from the input's name, its extension and an image
 * number, and how it gives way to names already written in the same run. A test puts a directory
 * ending in a slash into out_path, fills in_name and in_ext, and calls make_output_name, which
 * leaves the full path in out_path; -1 asks for a name without a number. Names clash through the
 * list that written_files_add fills. All of this is global state, so a case that must not see
 * earlier names starts with reset_converter_run.
 */
#include "image/output_names.h"

#include "driver/run_state.h"
#include "platform/posix/dos_reports.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// The folder only supplies a real directory for the paths; the tests create no images in it.
class OutputNamesTest : public ::testing::Test {
protected:
    void SetUp() override { reset_converter_run(); }
    temp_folder folder;
};

// The names are tried from short to long: the name cut to five characters, the whole name, the
// name with its extension, then -2, -3 and so on behind the number. For "x" the cut and the whole
// name are the same, so a written x000.bmp leads straight to x.pac000.bmp.
TEST_F(OutputNamesTest, AnImageTakesMoreOfItsNameThanAFileWrittenInTheRun)
{
    struct { std::vector<const char *> written; const char *name, *ext; int index;
             const char *file; } cases[] = {
        {{}, "chara02", ".tim", 0, "chara000.bmp"},
        {{"chara000.bmp"}, "chara02", ".tim", 0, "chara02000.bmp"},
        {{"a.bmp"}, "a", ".tim", -1, "a.tim.bmp"},
        {{"a.bmp", "a.tim.bmp"}, "a", ".tim", -1, "a.tim-2.bmp"},
        {{"x000.bmp"}, "x", ".pac", 0, "x.pac000.bmp"},
        {{"c000.bmp", "c.tim000.bmp", "c.tim000-2.bmp"}, "c", ".tim", 0, "c.tim000-3.bmp"},
        {{"a.bmp"}, "A", ".tim", -1, "A.bmp"}, // kept apart by the file system
    };
    for (auto &c : cases) {
        reset_converter_run();
        std::string dir = folder.root() + "/";
        for (const char *name : c.written)
            written_files_add((dir + name).c_str());
        // out_path is both input and result, so each case must put the bare directory back before
        // naming.
        snprintf(out_path, sizeof out_path, "%s", dir.c_str());
        snprintf(in_name, sizeof in_name, "%s", c.name);
        snprintf(in_ext, sizeof in_ext, "%s", c.ext);
        make_output_name(c.index);
        EXPECT_EQ(std::string(out_path), dir + c.file) << c.name << c.ext << " " << c.index;
    }
}

// The offset is written in upper-case hex with at least eight digits, and more when it needs them.
// The index counts over the whole input, while the suffix counts from the image's first number:
// index 6 with first 4 gives _2, and index 4 gives no suffix.
TEST_F(OutputNamesTest, AFoundImageIsNamedAfterItsOffsetAndItsTables)
{
    struct { std::vector<const char *> written; const char *name, *ext; long long offset;
             int first, index; const char *file; } cases[] = {
        {{}, "game", ".bin", 0x1A800, 4, 4, "game_0001A800.bmp"},
        {{}, "game", ".bin", 0x1A800, 4, 5, "game_0001A800_1.bmp"},
        {{}, "game", ".bin", 0x1A800, 4, 6, "game_0001A800_2.bmp"},
        {{}, "g", "", 0, 0, 0, "g_00000000.bmp"}, /* no cut to five characters */
        {{}, "disc", ".img", 0x123456789ALL, 0, 0, "disc_123456789A.bmp"},
        {{"game_0001A800.bmp"}, "game", ".iso", 0x1A800, 0, 0, "game.iso_0001A800.bmp"},
        {{"game_0001A800.bmp", "game.iso_0001A800.bmp"}, "game", ".iso", 0x1A800, 0, 0,
         "game.iso_0001A800-2.bmp"},
    };
    for (auto &c : cases) {
        reset_converter_run();
        std::string dir = folder.root() + "/";
        for (const char *name : c.written)
            written_files_add((dir + name).c_str());
        snprintf(out_path, sizeof out_path, "%s", dir.c_str());
        snprintf(in_name, sizeof in_name, "%s", c.name);
        snprintf(in_ext, sizeof in_ext, "%s", c.ext);
        // The order matters: the un-numbered call starts the input, the found image then sets
        // offset and first number, and only the numbered call after it uses them.
        make_output_name(-1);
        output_names_found_image(c.offset, c.first);
        make_output_name(c.index);
        EXPECT_EQ(std::string(out_path), dir + c.file) << c.name << c.ext << " " << c.index;
    }
    /* The next file's names are a file's again. */
    make_output_name(-1);
    EXPECT_EQ(std::string(strrchr(out_path, '/') + 1), "game.bmp");
}

// A number has at least three digits. A name of up to eight characters is cut to five in front of
// it, so ABCDEFGH with 12 gives ABCDE012, but a longer one such as the nine-character abcdefghi
// stays whole. Without a number nothing is cut here.
TEST_F(OutputNamesTest, NamesTheOutputBehindTheDirectory)
{
    struct { const char *name; int index; const char *file; } cases[] = {
        {"FACE", -1, "FACE.bmp"},
        {"FACE", 7, "FACE007.bmp"},
        {"ABCDEFGH", 12, "ABCDE012.bmp"},
        {"ABCDEFGH", -1, "ABCDEFGH.bmp"},
        {"FACE", 1234, "FACE1234.bmp"},
        {"character_sheet", 3, "character_sheet003.bmp"},
        {"abcdefghi", 0, "abcdefghi000.bmp"},
    };
    for (auto &c : cases) {
        strcpy(out_path, "./");
        strcpy(in_name, c.name);
        make_output_name(c.index);
        EXPECT_EQ(std::string(out_path), std::string("./") + c.file) << c.name << c.index;
    }
    /* A shorter name after a longer one leaves nothing of it behind. */
    strcpy(out_path, "out/dir/");
    strcpy(in_name, "ABCDEFGH");
    make_output_name(-1);
    strcpy(in_name, "A");
    // out_path still holds out/dir/ABCDEFGH.bmp here, so the call must replace the file part and
    // keep the directory.
    make_output_name(2);
    EXPECT_STREQ(out_path, "out/dir/A002.bmp");
}

/* A run's inputs, each named as the run names it: the un-numbered name
 * first, then numbers from 0; every name an image takes is written. */
struct input_names { const char *name, *ext; int images; };

// Returns the file names without the directory. An input with one image keeps its un-numbered
// name; with more, that name is never recorded as written. The caller resets the run, since names
// from earlier calls still count.
std::vector<std::string> name_run(const std::string &dir, std::vector<input_names> inputs)
{
    std::vector<std::string> files;
    for (auto &input : inputs) {
        snprintf(out_path, sizeof out_path, "%s", dir.c_str());
        snprintf(in_name, sizeof in_name, "%s", input.name);
        snprintf(in_ext, sizeof in_ext, "%s", input.ext);
        make_output_name(-1);
        for (int i = 0; i < input.images; i++) {
            if (input.images > 1)
                make_output_name(i);
            files.push_back(out_path + dir.size());
            written_files_add(out_path);
        }
    }
    return files;
}

// Both inputs cut to xmc_s. The second finds xmc_s000.bmp written and takes its whole name for all
// four images, even for number 3, where xmc_s003.bmp would be free.
TEST_F(OutputNamesTest, EachInputKeepsOneFamilyOfNames)
{
    std::string dir = folder.root() + "/";
    EXPECT_EQ(name_run(dir, {{"xmc_sod3", ".tim", 3}, {"xmc_sodx", ".tim", 4}}),
              (std::vector<std::string>{"xmc_s000.bmp", "xmc_s001.bmp", "xmc_s002.bmp",
                                        "xmc_sodx000.bmp", "xmc_sodx001.bmp",
                                        "xmc_sodx002.bmp", "xmc_sodx003.bmp"}));
    reset_converter_run();
    /* The second input's first name is free, so it keeps the short family;
     * its image 3 alone meets a name the first input wrote. */
    written_files_add((dir + "ab003.bmp").c_str());
    EXPECT_EQ(name_run(dir, {{"ab", ".tim", 4}}),
              (std::vector<std::string>{"ab000.bmp", "ab001.bmp", "ab002.bmp", "ab.tim003.bmp"}));
}

// The second input also cuts to か, finds か000.bmp written and so uses its whole name. The
// seven-letter name has one image, hence no number and no cut.
TEST_F(OutputNamesTest, NamesAreCutBetweenCharacters)
{
    std::string dir = folder.root() + "/";
    /* UTF-8: か and お are 3 bytes each; five bytes would end inside お. */
    EXPECT_EQ(name_run(dir, {{"かお", ".tim", 2}, {"かア", ".tim", 2}, {"abcdefg", ".tim", 1},
                             {"abcdefgh", ".tim", 2}}),
              (std::vector<std::string>{"か000.bmp", "か001.bmp", "かア000.bmp", "かア001.bmp",
                                        "abcdefg.bmp", "abcde000.bmp", "abcde001.bmp"}));
}

TEST_F(OutputNamesTest, NamesFitTheFileSystemAndKeepTheirNumbers)
{
    std::string dir = folder.root() + "/";
    std::string a251(251, 'a');
    std::string cjk; /* 83 characters of 3 bytes: 249 bytes */
    for (int i = 0; i < 83; i++)
        cjk += "な";
    // File names are limited to 255 bytes, and the base gives way so that number and ending
    // survive: 251 + 4, then 248 + 3 + 4, then 246 + 3 + 2 + 4. The third input differs only in
    // its extension, which does not fit, so it is told apart by -2.
    std::vector<std::string> files = name_run(dir, {{a251.c_str(), ".tim", 1},
                                                    {a251.c_str(), ".tim", 2},
                                                    {a251.c_str(), ".TIM", 2},
                                                    {cjk.c_str(), ".tim", 2}});
    std::vector<std::string> expected = {
        a251 + ".bmp", std::string(248, 'a') + "000.bmp", std::string(248, 'a') + "001.bmp",
        std::string(246, 'a') + "000-2.bmp", std::string(246, 'a') + "001-2.bmp"};
    std::string cjk_kept = cjk.substr(0, 246); /* 82 characters: 246 of 248 bytes */
    expected.push_back(cjk_kept + "000.bmp");
    expected.push_back(cjk_kept + "001.bmp");
    EXPECT_EQ(files, expected);
    for (auto &file : files)
        EXPECT_LE(file.size(), 255u);
}

} // namespace
