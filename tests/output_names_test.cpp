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

class OutputNamesTest : public ::testing::Test {
protected:
    void SetUp() override { reset_converter_run(); }
    temp_folder folder;
};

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
        snprintf(out_path, sizeof out_path, "%s", dir.c_str());
        snprintf(in_name, sizeof in_name, "%s", c.name);
        snprintf(in_ext, sizeof in_ext, "%s", c.ext);
        make_output_name(c.index);
        EXPECT_EQ(std::string(out_path), dir + c.file) << c.name << c.ext << " " << c.index;
    }
}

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
    make_output_name(2);
    EXPECT_STREQ(out_path, "out/dir/A002.bmp");
}

} // namespace
