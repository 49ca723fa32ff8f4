/* Shared set-up of the display tests: a chosen machine with every model,
 * the run state and the display module state at their start values, and
 * helpers to read the access log and the picture. */
#ifndef GRELVO_TESTS_DISPLAY_FIXTURE_H
#define GRELVO_TESTS_DISPLAY_FIXTURE_H

#include "display/display_setup.h"
#include "display/drawing.h"
#include "driver/run_state.h"
#include "platform/model/access_log.h"
#include "platform/model/ga_model.h"
#include "platform/kit_random.h"
#include "platform/model/machine.h"
#include "platform/model/pc98_model.h"
#include "platform/model/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

typedef std::vector<std::string> lines;

inline void use_machine(const char *name, int port_9a0_bit = 0)
{
    ASSERT_EQ(machine_use(name, port_9a0_bit), 0) << name;
    run_state_reset();
    display_setup_reset();
    drawing_reset();
    kit_random_reset();
    picture_reset();
    access_log_set_limit(1ul << 22);
}

/* The machine, opened as the run driver opens it, with the log cleared. */
inline void open_machine(const char *name, int port_9a0_bit = 0)
{
    use_machine(name, port_9a0_bit);
    display_kind = display_open();
    access_log_clear();
}

inline lines logged(int kind = -1)
{
    return access_log_texts(kind);
}

/* A 640x480 RGB picture. */
struct picture {
    std::vector<unsigned char> rgb = std::vector<unsigned char>(PICTURE_BYTES, 0);
    void set(int x, int y, const unsigned char colour[3])
    {
        for (int c = 0; c < 3; c++)
            rgb[3 * (y * PICTURE_WIDTH + x) + c] = colour[c];
    }
    void fill(const unsigned char colour[3])
    {
        for (int y = 0; y < PICTURE_HEIGHT; y++)
            for (int x = 0; x < PICTURE_WIDTH; x++)
                set(x, y, colour);
    }
};

inline picture shown(void)
{
    picture p;
    picture_render(p.rgb.data());
    return p;
}

/* The first differing pixel, or "" when the pictures are equal. */
inline std::string picture_difference(const picture &a, const picture &b)
{
    for (int i = 0; i < PICTURE_WIDTH * PICTURE_HEIGHT; i++) {
        if (memcmp(&a.rgb[3 * i], &b.rgb[3 * i], 3) == 0)
            continue;
        char text[120];
        snprintf(text, sizeof text, "pixel (%d, %d): %d,%d,%d vs %d,%d,%d",
                 i % PICTURE_WIDTH, i / PICTURE_WIDTH, a.rgb[3 * i],
                 a.rgb[3 * i + 1], a.rgb[3 * i + 2], b.rgb[3 * i],
                 b.rgb[3 * i + 1], b.rgb[3 * i + 2]);
        return text;
    }
    return "";
}

#endif
