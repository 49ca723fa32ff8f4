#include "image/output_file.h"

#include "driver/run_state.h"
#include "image/output_names.h"
#include "platform/host/dos_program.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>

#include <string>
#include <vector>

namespace {

class OutputFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        reset_converter_run();
        output_files_use(GetParam() ? OUTPUT_FILES_UNNAMED : OUTPUT_FILES_TEMPORARY);
        snprintf(out_path, sizeof out_path, "%s/", folder.root().c_str());
        snprintf(in_name, sizeof in_name, "FOO");
        make_output_name(-1);
    }
    void TearDown() override { output_files_use(OUTPUT_FILES_UNNAMED); }
    temp_folder folder;
};

/* While a file is written nothing is under its name: it has none yet, or
 * a temporary dot-file name beside it; once closed it is in its place, and
 * a file that was there is replaced. */
TEST_P(OutputFileTest, AFileHasItsNameOnlyWhenComplete)
{
    folder.write("FOO.bmp", {9, 9, 9});
    FILE *out = create_output();
    write_or_fail("abcd", 1, 4, out);
    fflush(out);
    std::vector<std::string> during = list_folder(folder.root());
    EXPECT_EQ(read_file(folder.path("FOO.bmp")), (bytes{9, 9, 9}));
    if (GetParam()) {
        EXPECT_EQ(during, std::vector<std::string>{"FOO.bmp"});
    } else {
        ASSERT_EQ(during.size(), 2u);
        EXPECT_EQ(during[0].rfind(".grelvo-", 0), 0u) << during[0];
        EXPECT_NE(during[0].find(".part"), std::string::npos) << during[0];
    }
    close_output(out);
    EXPECT_EQ(list_folder(folder.root()), std::vector<std::string>{"FOO.bmp"});
    EXPECT_EQ(read_file(folder.path("FOO.bmp")), (bytes{'a', 'b', 'c', 'd'}));
}

/* A write that fails ends the run, and leaves neither the file nor a
 * temporary one behind. */
TEST_P(OutputFileTest, AFailedWriteLeavesNothing)
{
    auto write_past_a_limit = [&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 1000;
        setrlimit(RLIMIT_FSIZE, &limit);
        FILE *out = create_output();
        std::vector<char> block(4000, 'x');
        write_or_fail(block.data(), 1, (unsigned)block.size(), out);
        close_output(out);
    };
    EXPECT_EXIT(write_past_a_limit(), testing::ExitedWithCode(1), "");
    EXPECT_TRUE(list_folder(folder.root()).empty());
}

INSTANTIATE_TEST_SUITE_P(UnnamedAndTemporary, OutputFileTest, ::testing::Values(true, false));

} // namespace
