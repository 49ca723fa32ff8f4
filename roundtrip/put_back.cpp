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

/* The bytes the walk to an image's offset asks the window for at a time. */
enum { WALK_STEP = 1 << 20 };

/* The position in the searched data of the file's byte at offset, at or
 * after position from (where the walk goes on: positions only grow, as
 * the file's offsets do): -1 when the byte lies in no sector's user data
 * nor in plain bytes (a sector's head, EDC or ECC, a sector passed over,
 * or past the end of the file). */
dos_offset position_of(uint64_t offset, dos_offset from)
{
    for (;;) {
        unsigned long held;
        scan_window_bytes(from, WALK_STEP, &held);
        if (held == 0)
            return -1;
        dos_offset last = from + (dos_offset)held - 1;
        if ((uint64_t)scan_window_file_offset(last) < offset) {
            from = last + 1;
            continue;
        }
        /* The first position held whose byte is at or after offset. */
        dos_offset low = from, high = last;
        while (low < high) {
            dos_offset middle = low + (high - low) / 2;
            if ((uint64_t)scan_window_file_offset(middle) < offset)
                low = middle + 1;
            else
                high = middle;
        }
        return (uint64_t)scan_window_file_offset(low) == offset ? low : -1;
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

/* The image's bytes put into the file's: for the bytes that lie in a raw
 * sector's user data, the whole sector, its EDC and ECC computed again
 * (the last patch, when it is of the same sector: two images may share
 * one); for plain bytes, the bytes themselves. A sector or stretch whose
 * bytes stay as they were gives no patch. The image lies at position from
 * on in the searched data, held whole; old is the window's bytes there. */
bool patch_image(int fd, dos_offset from, const unsigned char *old, put_back_image *image,
                 std::vector<patch> *patches, std::string *why)
{
    size_t done = 0;
    while (done < image->bytes.size()) {
        dos_offset at = from + (dos_offset)done;
        unsigned long run;
        dos_offset sector = scan_window_sector_start(at, &run);
        uint64_t file_at = (uint64_t)scan_window_file_offset(at);
        size_t count = std::min((size_t)run, image->bytes.size() - done);
        const unsigned char *bytes = image->bytes.data() + done;
        bool changed = memcmp(old + done, bytes, count) != 0;
        done += count;
        if (sector < 0) {
            if (changed) {
                patches->push_back(patch{file_at, std::vector<unsigned char>(bytes, bytes + count)});
                image->changed = true;
            }
            continue;
        }
        bool again = !patches->empty() && patches->back().at == (uint64_t)sector;
        patch p;
        if (again) {
            p = std::move(patches->back());
            patches->pop_back();
        } else {
            p.at = (uint64_t)sector;
            p.bytes.resize(CD_SECTOR_SIZE);
            if (!read_exactly(fd, p.at, p.bytes.data(), CD_SECTOR_SIZE) ||
                cd_sector_user_data(p.bytes.data()) == 0) {
                *why = "the sector holding offset " + std::to_string(file_at) +
                       " cannot be read whole";
                return false;
            }
        }
        if (changed) {
            memcpy(p.bytes.data() + (file_at - p.at), bytes, count);
            cd_sector_seal(p.bytes.data());
            image->sealed++;
            image->changed = true;
        }
        if (changed || again)
            patches->push_back(std::move(p));
    }
    return true;
}

/* Where the last image put back ended: in the searched data (where the
 * walk to the next one starts), and in the file. */
struct image_end {
    dos_offset data = 0;
    uint64_t file = 0;
};

/* Where the image goes, and whether the file's image there is one it may
 * take the place of: its patches, or false with why. The images lie in
 * order, apart: *end is where the last one ended, and becomes this one's
 * end. */
bool place_image(int fd, image_end *end, put_back_image *image, std::vector<patch> *patches,
                 std::string *why)
{
    std::string where = "offset " + std::to_string(image->offset);
    if (image->offset < end->file) {
        *why = "its image at " + where + " overlaps the one put back before it";
        return false;
    }
    dos_offset at = position_of(image->offset, end->data);
    if (at < 0 && scan_window_read_error) {
        *why = "read error at offset " + std::to_string(scan_window_read_error_offset) + ": " +
               strerror(scan_window_read_error);
        return false;
    }
    if (at < 0) {
        *why = where + " lies in no Mode 1 or Mode 2 Form 1 sector's user data, nor in "
                       "plain bytes of the file (a sector's head or checksums, a sector "
                       "passed over, or past the file's end)";
        return false;
    }
    bool in_sector = scan_window_sector_start(at, nullptr) >= 0;
    if (image->raw_cd != in_sector) {
        *why = image->raw_cd ? "it came from a raw CD sector's user data, and " + where +
                                   " of this file is a plain byte"
                             : "it came from a file's plain bytes, and " + where +
                                   " of this file lies in a raw CD sector's user data";
        return false;
    }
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
    end->data = at + (dos_offset)image->bytes.size();
    end->file = (uint64_t)scan_window_file_offset(end->data - 1) + 1;
    return patch_image(fd, at, old, image, patches, why);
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
    scan_window_start(stream);
    std::vector<patch> patches;
    image_end end;
    bool placed = true;
    for (put_back_image &image : *images) {
        std::string reason;
        if (!place_image(fd, &end, &image, &patches, &reason)) {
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
