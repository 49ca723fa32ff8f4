#include "driver/prompt.h"

#include "driver/run_state.h"
#include "platform/host/kit_keys.h"
#include "platform/model/key_queue.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

namespace {

class PromptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_converter_run();
        key_wait = 1;
        key_beep = 0;
    }
    /* What the prompt gives for keys that are waiting when it starts. */
    int prompt_with(std::initializer_list<int> keys)
    {
        for (int k : keys)
            key_queue_push(k);
        return key_prompt();
    }
};

TEST_F(PromptTest, WithoutWaitingItOnlyLooksForEscape)
{
    key_wait = 0;
    EXPECT_EQ(key_prompt(), 0);
    EXPECT_EQ(prompt_with({'x', 's'}), 0); /* x consumed, s left */
    EXPECT_EQ(prompt_with({}), 0);         /* s consumed now */
    testing::internal::CaptureStdout();
    EXPECT_EQ(key_prompt(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(PromptTest, KeysTypedAheadDoNotAnswer)
{
    /* The first read takes one key, the flush the rest, so the S typed
     * during the drawing never reaches the wait, which then ends with the
     * input. */
    key_queue_push('S');
    key_queue_push('S');
    EXPECT_EXIT(key_prompt(), testing::ExitedWithCode(0), "");
}

TEST_F(PromptTest, GivesOneForSAndTheCodeOtherwise)
{
    struct { int key, result; } cases[] = {
        {'S', 1}, {'s', 1}, {'\r', '\r'}, {' ', ' '}, {'a', 'a'}, {'T', 'T'},
        {0xFF, 0xFF}, {1, 256} /* Ctrl-A does not read as S */};
    for (auto c : cases) {
        keys_reset();
        keys_use_stdin(0);
        /* A key that comes while the prompt waits: pushed by the idle step
         * of a fake window. */
        static int pending;
        pending = c.key;
        keys_set_window_pump([](int timeout_ms) {
            if (timeout_ms > 0 && pending >= 0) {
                key_queue_push(pending);
                pending = -1;
            }
            return 0;
        });
        EXPECT_EQ(key_prompt(), c.result) << c.key;
        keys_set_window_pump(nullptr);
    }
}

TEST_F(PromptTest, TheBellRingsBeforeTheWaitUnlessTurnedOff)
{
    /* A key pressed once the prompt waits (the pump is given time). */
    keys_set_window_pump([](int timeout_ms) {
        if (timeout_ms > 0)
            key_queue_push('x');
        return 0;
    });
    key_beep = 1;
    testing::internal::CaptureStdout();
    key_prompt();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\a");
    key_beep = 0;
    testing::internal::CaptureStdout();
    key_prompt();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    keys_set_window_pump(nullptr);
}

TEST_F(PromptTest, EscapeEndsTheRunWherever)
{
    EXPECT_EXIT(prompt_with({0x1B}), testing::ExitedWithCode(0), "");
    key_wait = 0;
    EXPECT_EXIT(prompt_with({0x1B}), testing::ExitedWithCode(0), "");
    key_wait = 1;
    EXPECT_EXIT(prompt_with({'a', 'b', 0x1B}), testing::ExitedWithCode(0), "");
}

} // namespace
