/* What the round trip's command line (roundtrip/round_trip_command.cpp)
 * asks of its platform beyond the PNG files, in the page: no colours are
 * reduced here (libimagequant is the Linux build's); the page's files
 * live in memory, so the question of writing one in place never comes up;
 * and ESC, which the page sends to end a run, stops the work as a signal
 * does on Linux, the run giving way now and then to take it. */
#include "platform/host/dos_program.h"
#include "platform/host/kit_keys.h"
#include "platform/model/key_queue.h"
#include "platform/web/web.h"
#include "roundtrip/colour_reduction.h"

enum { KEY_ESC = 27 };

static int stop_asked = 0;

bool reduce_colours(const input_picture &p, unsigned most, std::vector<unsigned char> *indices,
                    std::vector<picture_colour> *palette, std::string *why)
{
    (void)p, (void)most, (void)indices, (void)palette;
    *why = "the page reduces no colours: grelvo --to-tim --quantise on Linux does";
    return false;
}

void output_files_in_place_allowed(int allowed)
{
    (void)allowed;
}

int keys_signal_pending(void)
{
    web_yield_when_busy();
    for (int key; (key = key_queue_pop()) >= 0;)
        stop_asked = stop_asked || key == KEY_ESC;
    return stop_asked;
}
