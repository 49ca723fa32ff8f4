/* The hot paths of grelvo under Google Benchmark: the three save paths on
 * an EMS-cached and on a plain stream, the show paths on the modelled
 * PC-9821 (rows read, unpacked or converted, and put into screen memory),
 * the error diffusion of one row, the row copies into the banked screen
 * memory, the making of the picture a window shows, and the search of any
 * file: the identifier search three ways, and whole searches of a raw CD
 * image in the page cache.
 *
 * Images are 640x480, the screen's size. Files go to a temporary folder
 * that is removed at the end. The show paths run with the access log
 * switched off, as a long run is once the log's bound is reached. */
#include "cache/input_cache.h"
#include "display/display_setup.h"
#include "display/drawing.h"
#include "display/truecolour.h"
#include "display/vram_rows.h"
#include "driver/run_state.h"
#include "image/bmp_writer.h"
#include "image/file_search.h"
#include "image/tim_search.h"
#include "image/output_names.h"
#include "image/show_save.h"
#include "platform/model/access_log.h"
#include "platform/model/kit_ems.h"
#include "platform/host/kit_keys.h"
#include "platform/kit_random.h"
#include "platform/model/machine.h"
#include "platform/model/picture.h"
#include "tests/support/run_reset.h"
#include "tools/raw_cd.h"
#include "tools/tim_writer.h"

#include <benchmark/benchmark.h>

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

enum { IMAGE_WIDTH = 640, IMAGE_HEIGHT = 480 };

std::string folder;

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

void remove_folder(void)
{
    if (!folder.empty())
        nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

const std::string &bench_folder(void)
{
    if (folder.empty()) {
        char name[] = "/tmp/grelvo-bench-XXXXXX";
        if (!mkdtemp(name)) {
            perror("mkdtemp");
            exit(1);
        }
        folder = name;
        atexit(remove_folder);
    }
    return folder;
}

/* A 640x480 TIM file of the given flags; pixels is where its pixel data
 * starts. */
struct tim_file {
    std::string path;
    long pixels;
};

tim_file write_tim(uint32_t flags)
{
    int per_unit = flags == TIM_4BIT ? 4 : flags == TIM_8BIT ? 2 : 1;
    tim_spec spec = tim_spec_for(flags, IMAGE_WIDTH / per_unit, IMAGE_HEIGHT);
    spec.seed = 77;
    tim_file file;
    file.path = bench_folder() + "/in" + std::to_string(flags) + ".tim";
    if (!tim_write_file(file.path.c_str(), tim_build(spec))) {
        fprintf(stderr, "cannot write %s\n", file.path.c_str());
        exit(1);
    }
    int entries = flags == TIM_4BIT ? 16 : 256;
    file.pixels = flags == TIM_16BIT ? 20 : 20 + 2L * entries + 12;
    return file;
}

/* A converter run, EMS present, no keys. */
void converter_run(void)
{
    reset_converter_run();
    snprintf(out_path, sizeof out_path, "%s/", bench_folder().c_str());
    strcpy(in_name, "OUT");
    make_output_name(-1);
}

/* A run that shows on the modelled PC-9821 without waiting for keys. */
void shown_run(void)
{
    converter_run();
    machine_use("pc9821", 0);
    access_log_set_limit(0);
    picture_dirty_hook = nullptr;
    save_mode = 0;
    display_kind = display_open();
    key_wait = 0;
    if (display_kind != DISPLAY_PC9821) {
        fprintf(stderr, "the modelled PC-9821 did not open\n");
        exit(1);
    }
}

typedef void (*image_operation)(FILE *, int, long);

void run_image_operation(benchmark::State &state, uint32_t flags, bool cached,
                         image_operation operation)
{
    tim_file file = write_tim(flags);
    FILE *input = cache_fopen(file.path.c_str(), cached ? "rb-" : "rb");
    if (!input || (cache_state == CACHE_HOLDS_FILE) != cached) {
        state.SkipWithError("the input did not open as asked");
        return;
    }
    for (auto _ : state) {
        cache_fseek(input, file.pixels, SEEK_SET);
        operation(input, IMAGE_WIDTH, IMAGE_HEIGHT);
    }
    cache_fclose(input);
    state.SetItemsProcessed(state.iterations() * IMAGE_WIDTH * IMAGE_HEIGHT);
}

void save_bench(benchmark::State &state, uint32_t flags, bool cached,
                image_operation save)
{
    converter_run();
    run_image_operation(state, flags, cached, save);
}

void BM_save_4bit_ems(benchmark::State &s) { save_bench(s, TIM_4BIT, true, save_4bit); }
void BM_save_4bit_plain(benchmark::State &s) { save_bench(s, TIM_4BIT, false, save_4bit); }
void BM_save_8bit_ems(benchmark::State &s) { save_bench(s, TIM_8BIT, true, save_8bit); }
void BM_save_8bit_plain(benchmark::State &s) { save_bench(s, TIM_8BIT, false, save_8bit); }
void BM_save_16bit_ems(benchmark::State &s) { save_bench(s, TIM_16BIT, true, save_16bit); }
void BM_save_16bit_plain(benchmark::State &s) { save_bench(s, TIM_16BIT, false, save_16bit); }

void show_bench(benchmark::State &state, uint32_t flags, image_operation show)
{
    shown_run();
    run_image_operation(state, flags, true, show);
    display_close();
}

void BM_show_4bit(benchmark::State &s) { show_bench(s, TIM_4BIT, show_4bit); }
void BM_show_8bit(benchmark::State &s) { show_bench(s, TIM_8BIT, show_8bit); }
void BM_show_16bit(benchmark::State &s) { show_bench(s, TIM_16BIT, show_16bit); }

std::vector<unsigned char> varied_bytes(size_t count)
{
    std::vector<unsigned char> bytes(count);
    uint32_t x = 12345;
    for (unsigned char &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = (unsigned char)(x >> 16);
    }
    return bytes;
}

void BM_diffuse_row(benchmark::State &state)
{
    kit_random_reset();
    std::vector<unsigned char> pixels = varied_bytes(3 * IMAGE_WIDTH);
    unsigned char out[IMAGE_WIDTH];
    for (auto _ : state) {
        diffuse_row(pixels.data(), out, IMAGE_WIDTH);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * IMAGE_WIDTH);
}

void BM_vram_put_rows(benchmark::State &state)
{
    shown_run();
    const int rows = VRAM_LAST_ROW + 1;
    std::vector<unsigned char> pixels = varied_bytes((size_t)VRAM_WIDTH * rows);
    for (auto _ : state)
        vram_put_rows(0, 0, VRAM_WIDTH, rows, pixels.data());
    display_close();
    state.SetItemsProcessed(state.iterations() * VRAM_WIDTH * rows);
}

void BM_picture_render(benchmark::State &state)
{
    shown_run();
    std::vector<unsigned char> pixels = varied_bytes((size_t)VRAM_WIDTH * (VRAM_LAST_ROW + 1));
    vram_put_rows(0, 0, VRAM_WIDTH, VRAM_LAST_ROW + 1, pixels.data());
    std::vector<unsigned char> rgb(PICTURE_BYTES);
    for (auto _ : state) {
        picture_render(rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    display_close();
    state.SetItemsProcessed(state.iterations() * PICTURE_WIDTH * PICTURE_HEIGHT);
}

/* 1 MiB of random bytes: a 10h byte every 256 or so, none the identifier
 * at any byte; the search goes through all of it. */
void find_id_bench(benchmark::State &state,
                   unsigned long (*find)(const unsigned char *, unsigned long))
{
    std::vector<unsigned char> bytes = varied_bytes(1 << 20);
    for (size_t at = 0; at + 4 <= bytes.size(); at++)
        if (bytes[at] == 0x10 && bytes[at + 1] == 0 && bytes[at + 2] == 0 && bytes[at + 3] == 0)
            bytes[at + 1] = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(find(bytes.data(), bytes.size()));
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}

void BM_find_id(benchmark::State &s) { find_id_bench(s, tim_search_find_id); }
void BM_find_id_memchr(benchmark::State &s) { find_id_bench(s, tim_search_find_id_memchr); }
void BM_find_id_plain(benchmark::State &s) { find_id_bench(s, tim_search_find_id_plain); }
void BM_find_id_any(benchmark::State &s) { find_id_bench(s, tim_search_find_id_any); }
void BM_find_id_any_memchr(benchmark::State &s)
{
    find_id_bench(s, tim_search_find_id_any_memchr);
}
void BM_find_id_any_plain(benchmark::State &s) { find_id_bench(s, tim_search_find_id_any_plain); }

/* A whole search of a 64 MiB raw CD image (Mode 2, one sector in eight
 * Form 2) of random user data with one 8-bit 320x240 image, read from the
 * page cache: reading, taking the user data out, the identifier search and
 * one save. */
void BM_search_raw_image(benchmark::State &state)
{
    std::vector<unsigned char> user = varied_bytes(56 << 20);
    tim_spec spec = tim_spec_for(TIM_8BIT, 160, 240);
    std::vector<unsigned char> tim = tim_build(spec);
    std::copy(tim.begin(), tim.end(), user.begin() + (20 << 20) + 1004);
    std::string path = bench_folder() + "/disc.bin";
    if (!tim_write_file(path.c_str(), raw_cd_image(user, "FFFFFFF2", varied_bytes(2324)))) {
        state.SkipWithError("cannot write the image");
        return;
    }
    int64_t size = (int64_t)user.size() * 8 / 7 / 2048 * 2352;
    for (auto _ : state) {
        converter_run();
        strcpy(in_name, "disc");
        search_file(path.c_str());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

} // namespace

BENCHMARK(BM_find_id)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_id_memchr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_id_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_id_any)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_id_any_memchr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_find_id_any_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_search_raw_image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_4bit_ems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_4bit_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_8bit_ems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_8bit_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_16bit_ems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_save_16bit_plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_show_4bit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_show_8bit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_show_16bit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_diffuse_row)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_vram_put_rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_picture_render)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
