#include "roundtrip/put_back.h"

#include "cache/scan_window.h"
#include "roundtrip/cd_sector.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

namespace {

enum { HAS_CLUT = 8, BLOCK_HEAD = 12, PAD_MAX = 4, COPY_BLOCK = 1 << 20 };

/* What a TIM image's header says of it, from the bytes held from its
 * first byte. */
struct tim_shape {
    bool found = false;
    int bpp = 0;
    unsigned width = 0, height = 0, tables = 0;
    uint64_t length = 0;
};

unsigned le16(const unsigned char *at)
{
    return at[0] | at[1] << 8;
}

uint32_t le32(const unsigned char *at)
{
    return le16(at) | (uint32_t)le16(at + 2) << 16;
}

/* The image's length: its header to the end of its pixel data, and the
 * padding its pixel block's length counts (up to PAD_MAX bytes) where
 * the bytes held reach that far, as the origin record counts it. */
tim_shape shape_of(const unsigned char *at, uint64_t held)
{
    tim_shape shape;
    static const int depths[8] = {4, 8, 16, 24, 0, 0, 0, 0};
    if (held < 20 || le32(at) != 0x10)
        return shape;
    uint32_t flags = le32(at + 4);
    shape.bpp = depths[flags & 7];
    uint64_t block = 8;
    if (flags & HAS_CLUT) {
        shape.tables = le16(at + 18);
        block += le32(at + 8);
    }
    if (shape.bpp == 0 || held < block + BLOCK_HEAD)
        return shape;
    unsigned units = le16(at + block + 8);
    shape.height = le16(at + block + 10);
    static const unsigned per_unit[5] = {4, 2, 1, 0, 0};
    shape.width = shape.bpp == 24 ? 2 * units / 3 : units * per_unit[flags & 7];
    uint64_t data_end = block + BLOCK_HEAD + 2ull * units * shape.height;
    uint64_t block_end = block + le32(at + block);
    shape.length = data_end;
    if (block_end > data_end && block_end - data_end <= PAD_MAX && block_end <= held)
        shape.length = block_end;
    shape.found = true;
    return shape;
}

std::string shape_text(const tim_shape &s)
{
    std::string text = std::to_string(s.bpp) + "-bit, " + std::to_string(s.width) + "x" +
                       std::to_string(s.height);
    if (s.bpp == 4 || s.bpp == 8)
        text += ", " + std::to_string(s.tables) + (s.tables == 1 ? " colour table" : " colour tables");
    return text + ", " + std::to_string(s.length) + " bytes";
}

/* Bytes of the output that differ from the file's: a whole sector of a
 * raw image, or an image's bytes. */
struct patch {
    uint64_t at;
    std::vector<unsigned char> bytes;
};

/* The position in the searched data of the file's byte at offset, from
 * *piece (a piece's start, where the walk goes on; pieces are 2,048 bytes
 * of user data): -1 when the byte lies in no sector's user data. */
dos_offset position_of(uint64_t offset, dos_offset *piece)
{
    for (;;) {
        unsigned long held;
        scan_window_bytes(*piece, 1, &held);
        if (held == 0)
            return -1;
        uint64_t at = (uint64_t)scan_window_file_offset(*piece);
        if (offset < at)
            return -1;
        if (offset - at < RAW_USER_DATA && offset - at < held)
            return *piece + (dos_offset)(offset - at);
        *piece += RAW_USER_DATA;
    }
}

bool read_exactly(int fd, uint64_t at, unsigned char *to, size_t count)
{
    while (count > 0) {
        ssize_t got = pread(fd, to, count, (off_t)at);
        if (got <= 0)
            return false;
        to += got;
        at += (uint64_t)got;
        count -= (size_t)got;
    }
    return true;
}

/* The sector whose user data starts at data_at in the file: its start, or
 * -1. */
int64_t sector_of(int fd, uint64_t data_at, unsigned char *sector)
{
    static const unsigned offsets[2] = {CD_MODE1_DATA, CD_MODE2_FORM1_DATA};
    for (unsigned data : offsets)
        if (data_at >= data && read_exactly(fd, data_at - data, sector, CD_SECTOR_SIZE) &&
            cd_sector_user_data(sector) == data)
            return (int64_t)(data_at - data);
    return -1;
}

/* The patches of a raw image's sectors for the image's bytes, which lie at
 * position from on in the searched data. */
bool patch_sectors(int fd, dos_offset from, put_back_image *image, std::vector<patch> *patches,
                   std::string *why)
{
    size_t done = 0;
    while (done < image->bytes.size()) {
        dos_offset at = from + (dos_offset)done;
        dos_offset piece = at & ~(dos_offset)(RAW_USER_DATA - 1);
        uint64_t piece_at = (uint64_t)scan_window_file_offset(piece);
        size_t within = (size_t)(at - piece);
        size_t count = std::min((size_t)RAW_USER_DATA - within, image->bytes.size() - done);
        patch p;
        p.bytes.resize(CD_SECTOR_SIZE);
        int64_t sector = sector_of(fd, piece_at, p.bytes.data());
        if (sector < 0) {
            *why = "the sector holding offset " + std::to_string(piece_at) +
                   " cannot be read whole";
            return false;
        }
        unsigned char *data = p.bytes.data() + (piece_at - (uint64_t)sector) + within;
        if (memcmp(data, image->bytes.data() + done, count) != 0) {
            memcpy(data, image->bytes.data() + done, count);
            cd_sector_seal(p.bytes.data());
            p.at = (uint64_t)sector;
            patches->push_back(std::move(p));
            image->sealed++;
            image->changed = true;
        }
        done += count;
    }
    return true;
}

/* Where the image goes, and whether the file's image there is one it may
 * take the place of: its patches, or false with why. The images lie in
 * order in the searched data, apart: *end is where the last one ended
 * there, and becomes this one's end; *piece is where the walk to the next
 * one starts. */
bool place_image(int fd, int raw, dos_offset *piece, dos_offset *end, put_back_image *image,
                 std::vector<patch> *patches, std::string *why)
{
    std::string where = "offset " + std::to_string(image->offset);
    if (image->raw_cd != (raw != 0)) {
        *why = image->raw_cd ? "it came from a raw CD image, and this file is not one"
                             : "it came from a file read as it is, and this file is a raw CD "
                               "image";
        return false;
    }
    dos_offset at = raw ? position_of(image->offset, piece) : (dos_offset)image->offset;
    if (at < 0) {
        *why = where + " lies in no Mode 1 or Mode 2 Form 1 sector's user data";
        return false;
    }
    if (at < *end) {
        *why = "its image at " + where + " overlaps the one put back before it";
        return false;
    }
    *end = at + (dos_offset)image->bytes.size();
    *piece = (*end - 1) & ~(dos_offset)(RAW_USER_DATA - 1);
    unsigned long held;
    const unsigned char *old = scan_window_bytes(at, (unsigned long)image->bytes.size(), &held);
    tim_shape was = shape_of(old, held);
    tim_shape now = shape_of(image->bytes.data(), image->bytes.size());
    if (!now.found || now.length != image->bytes.size()) {
        *why = "its TIM image does not hold together";
        return false;
    }
    if (!was.found) {
        *why = "the file holds no TIM image at " + where;
        return false;
    }
    if (was.bpp != now.bpp || was.width != now.width || was.height != now.height ||
        was.tables != now.tables || was.length != now.length) {
        *why = "its TIM image is " + shape_text(now) + "; the image at " + where + " is " +
               shape_text(was) + ": a picture put back must keep the depth, size and tables "
               "of the image it replaces";
        return false;
    }
    if (held < image->bytes.size()) {
        *why = "the file ends inside the image at " + where;
        return false;
    }
    if (raw)
        return patch_sectors(fd, at, image, patches, why);
    image->changed = memcmp(old, image->bytes.data(), image->bytes.size()) != 0;
    if (image->changed)
        patches->push_back(patch{image->offset, image->bytes});
    return true;
}

/* The file copied to out, the patches (sorted, apart) in place. */
bool copy_with_patches(int fd, const std::vector<patch> &patches, FILE *out,
                       int (*stop)(void), std::string *why)
{
    std::vector<unsigned char> block(COPY_BLOCK);
    uint64_t at = 0;
    size_t next = 0;
    for (;;) {
        if (stop && stop()) {
            *why = "interrupted";
            return false;
        }
        ssize_t got = pread(fd, block.data(), block.size(), (off_t)at);
        if (got < 0) {
            *why = strerror(errno);
            return false;
        }
        if (got == 0)
            return true;
        uint64_t end = at + (uint64_t)got;
        for (size_t p = next; p < patches.size() && patches[p].at < end; p++) {
            const patch &change = patches[p];
            for (size_t i = 0; i < change.bytes.size(); i++)
                if (change.at + i >= at && change.at + i < end)
                    block[change.at + i - at] = change.bytes[i];
            if (change.at + change.bytes.size() <= end)
                next = p + 1;
        }
        if (fwrite(block.data(), 1, (size_t)got, out) != (size_t)got) {
            *why = strerror(errno);
            return false;
        }
        at = end;
    }
}

} // namespace

bool put_back(const char *path, std::vector<put_back_image> *images, FILE *out,
              int (*stop)(void), std::string *why)
{
    FILE *stream = fopen(path, "rb");
    if (!stream) {
        *why = strerror(errno);
        return false;
    }
    /* The window's reads go straight into it, no stream buffer between. */
    setvbuf(stream, nullptr, _IONBF, 0);
    int fd = fileno(stream);
    int raw = scan_window_start(stream);
    std::vector<patch> patches;
    dos_offset piece = 0, end = 0;
    bool placed = true;
    for (put_back_image &image : *images) {
        std::string reason;
        if (!place_image(fd, raw, &piece, &end, &image, &patches, &reason)) {
            *why = image.name + ": " + reason;
            placed = false;
            break;
        }
    }
    bool copied = placed && copy_with_patches(fd, patches, out, stop, why);
    scan_window_reset();
    fclose(stream);
    return copied;
}
