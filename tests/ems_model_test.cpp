/* The host's EMS model keeps no bytes it was never given: pages read as
 * zero until something is loaded into them, wherever a load starts and
 * however short the file falls. */
#include "platform/dos.h"
#include "platform/model/kit_ems.h"
#include "platform/kit.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

namespace {

class EmsModelTest : public ::testing::Test {
protected:
    void SetUp() override { ems_model_reset(); }
    temp_folder folder;

    /* n bytes of the handle from offset. */
    bytes read_back(unsigned handle, unsigned long offset, size_t n)
    {
        bytes out(n, 0xEE);
        EXPECT_EQ(kit_ems_read(handle, offset, out.data(), n), 0);
        return out;
    }

    long load(const bytes &data, unsigned handle, unsigned long offset, unsigned long count)
    {
        std::string path = folder.write("in.bin", data);
        int file = dos_open_readonly(path.c_str());
        EXPECT_GE(file, 0);
        long result = kit_ems_load(file, handle, offset, count);
        dos_close(file);
        return result;
    }
};

TEST_F(EmsModelTest, UnloadedBytesReadAsZero)
{
    unsigned handle = kit_ems_allocate(3 * EMS_PAGE_SIZE);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(read_back(handle, 0, 64), bytes(64, 0));

    /* A load that starts past the start leaves a zero gap before it. */
    bytes data(20000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 7 + 1);
    EXPECT_EQ(load(data, handle, 100, data.size()), (long)data.size());
    bytes around = read_back(handle, 0, 100 + data.size() + 300);
    EXPECT_EQ(bytes(around.begin(), around.begin() + 100), bytes(100, 0));
    EXPECT_EQ(bytes(around.begin() + 100, around.begin() + 100 + data.size()), data);
    EXPECT_EQ(bytes(around.end() - 300, around.end()), bytes(300, 0));
    EXPECT_EQ(read_back(handle, 3 * EMS_PAGE_SIZE - 16, 16), bytes(16, 0));
    EXPECT_EQ(ems_model_load_chunks(), 2u);
}

TEST_F(EmsModelTest, AShortFileLoadsWhatItHasAndZeroesTheRest)
{
    unsigned handle = kit_ems_allocate(EMS_PAGE_SIZE);
    ASSERT_NE(handle, 0u);
    bytes data(1000, 0x5A);
    EXPECT_EQ(load(data, handle, 0, 4000), -1);
    bytes got = read_back(handle, 0, 4000);
    EXPECT_EQ(bytes(got.begin(), got.begin() + 1000), data);
    EXPECT_EQ(bytes(got.begin() + 1000, got.end()), bytes(3000, 0));
}

TEST_F(EmsModelTest, AFreedAndAllocatedAgainHandleReadsAsZero)
{
    unsigned handle = kit_ems_allocate(EMS_PAGE_SIZE);
    ASSERT_EQ(load(bytes(EMS_PAGE_SIZE, 0xFF), handle, 0, EMS_PAGE_SIZE), EMS_PAGE_SIZE);
    ASSERT_EQ(kit_ems_free(handle), 0);
    unsigned again = kit_ems_allocate(EMS_PAGE_SIZE);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(read_back(again, 0, EMS_PAGE_SIZE), bytes(EMS_PAGE_SIZE, 0));
}

TEST_F(EmsModelTest, AHandleOnMemoryAnEarlierOneGaveBackHoldsNoneOfItsBytes)
{
    unsigned first = kit_ems_allocate(3 * EMS_PAGE_SIZE);
    ASSERT_EQ(load(bytes(3 * EMS_PAGE_SIZE, 0x77), first, 0, 3 * EMS_PAGE_SIZE),
              3 * EMS_PAGE_SIZE);
    kit_ems_free(first);
    unsigned second = kit_ems_allocate(2 * EMS_PAGE_SIZE);
    ASSERT_EQ(load(bytes(100, 0x11), second, 0, 100), 100);
    bytes back = read_back(second, 0, 2 * EMS_PAGE_SIZE);
    EXPECT_EQ(bytes(back.begin(), back.begin() + 100), bytes(100, 0x11));
    EXPECT_EQ(bytes(back.begin() + 100, back.end()), bytes(2 * EMS_PAGE_SIZE - 100, 0));
}

/* Files of any order of sizes are copied into the block of the largest one
 * so far: a smaller file in between leaves the block its full size. */
TEST_F(EmsModelTest, ASmallerFileInBetweenKeepsTheLargerBlock)
{
    const unsigned long sizes[] = {3, 1, 3, 2, 3};
    for (unsigned long pages : sizes) {
        unsigned handle = kit_ems_allocate(pages * EMS_PAGE_SIZE);
        ASSERT_NE(handle, 0u);
        ASSERT_EQ(load(bytes(100, (unsigned char)pages), handle, 0, 100), 100);
        bytes back = read_back(handle, 0, pages * EMS_PAGE_SIZE);
        EXPECT_EQ(bytes(back.begin() + 100, back.end()), bytes(pages * EMS_PAGE_SIZE - 100, 0))
            << pages << " pages";
        kit_ems_free(handle);
    }
    EXPECT_EQ(ems_model_blocks_made(), 1u);
}

/* A name is found on whichever handle carries it, and no more once that
 * handle is freed or the model set up afresh. */
TEST_F(EmsModelTest, ANameIsFoundOnItsHandleUntilTheHandleIsFreed)
{
    const char name[8] = {'E', 'F', '_', 'T', 'M', 'P', 0, 0};
    unsigned handles[3];
    for (unsigned &h : handles)
        h = kit_ems_allocate(EMS_PAGE_SIZE);
    ASSERT_EQ(kit_ems_findname(name), 0u);
    ASSERT_EQ(kit_ems_setname(handles[2], name), 0);
    EXPECT_EQ(kit_ems_findname(name), handles[2]);
    EXPECT_NE(kit_ems_setname(handles[0], name), 0); /* names are unique */
    kit_ems_free(handles[2]);
    EXPECT_EQ(kit_ems_findname(name), 0u);
    unsigned again = kit_ems_allocate(EMS_PAGE_SIZE);
    ASSERT_EQ(kit_ems_setname(again, name), 0);
    EXPECT_EQ(kit_ems_findname(name), again);
    ems_config config = {1, 2048, 0, 0, 0, 0};
    ems_model_configure(&config);
    EXPECT_EQ(kit_ems_findname(name), 0u);
}

} // namespace
