#include "platform/model/key_queue.h"

#include <gtest/gtest.h>

namespace {

/* Keys come out oldest first, as bytes, across the ring's wrap; past 64
 * waiting keys a new one is lost and the 64 stay. */
TEST(KeyQueue, OldestFirstAndSixtyFourAtMost)
{
    key_queue_reset();
    EXPECT_EQ(key_queue_pop(), -1);
    for (int i = 0; i < 40; i++) /* moves the ring's start past its middle */
        key_queue_push(i);
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(key_queue_pop(), i);
    for (int i = 0; i < 70; i++)
        key_queue_push(0x100 + i); /* only the low 8 bits are a key */
    EXPECT_EQ(key_queue_count(), 64);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(key_queue_pop(), i) << i;
    EXPECT_EQ(key_queue_pop(), -1);
    EXPECT_EQ(key_queue_count(), 0);
    key_queue_push('S');
    key_queue_reset();
    EXPECT_EQ(key_queue_pop(), -1);
}

} // namespace
