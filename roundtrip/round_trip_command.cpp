/*
 * Runs the two commands that turn PNG pictures back into TIM images: --to-tim writes each image as
 * a file in a folder, --put-back writes a copy of a file with the images in their old places.
 * round_trip_main picks the mode from argv[0] and has read_command fill a command, which to_tim or
 * put_back_command then carries out. Both read the pictures, group them by image and build each
 * group with make_tim. To-tim goes on past a picture or image that fails and returns 1 at the end;
 * put-back writes nothing unless every image could be made. Output goes through dos_output_open,
 * then either dos_output_done or dos_output_discard.
 */
#include "roundtrip/round_trip_command.h"

#include "platform/dos.h"
#include "platform/host/dos_program.h"
#include "platform/host/kit_keys.h"
#include "platform/posix/dos_reports.h"
#include "roundtrip/picture_groups.h"
#include "roundtrip/png_picture.h"
#include "roundtrip/put_back.h"
#include "roundtrip/tim_from_pictures.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

/* What the command line asks for. */
struct command {
    // Set by round_trip_main before read_command runs, which reads the line differently for each
    // mode.
    bool put_back = false;
    const char *file = nullptr; /* --put-back FILE */
    // The arguments that are not options, in the order given; for --to-tim the last is the folder,
    // not a picture.
    std::vector<const char *> operands;
    tim_choices choices;
    const char *output = nullptr;
    bool in_place = false;
    bool help = false;
};

void say(const std::string &line)
{
    report_line(("grelvo: " + line).c_str());
}

// Reads a decimal number that ends at the string's end or at a comma, so that read_place can hand
// over "640,0" and get 640. *value may be set even when the answer is false, as for "64x".
bool read_number(const char *text, unsigned long most, unsigned *value)
{
    char *end = nullptr;
    errno = 0;
    unsigned long parsed = strtoul(text, &end, 10);
    // strtoul would take leading spaces and a sign, so the first character must be a digit; errno,
    // cleared above, tells of overflow.
    if (*text < '0' || *text > '9' || errno != 0 || parsed > most)
        return false;
    *value = (unsigned)parsed;
    return *end == 0 || *end == ',';
}

/* "X,Y", each 0 to 65535 (the frame buffer is checked when the image is
 * made). */
bool read_place(const char *text, unsigned *x, unsigned *y)
{
    // Since read_number stops at a comma, a second one has to be looked for here, or "1,2,3" would
    // pass as 1,2.
    const char *comma = strchr(text, ',');
    return comma && read_number(text, 65535, x) && comma != text &&
           read_number(comma + 1, 65535, y) && !strchr(comma + 1, ',');
}

// One row of the option table. name is what option_named matches, shown is the form printed in the
// help and in the message about a bad value, and take stores the value in the command, returning
// false to refuse it.
struct option {
    const char *name;
    bool takes_value;
    bool put_back_only;
    const char *shown;
    const char *help;
    bool (*take)(command *c, const char *value);
};

const option options[] = {
    {"--bpp", true, false, "--bpp=4|8", "make 4-bit or 8-bit TIM images (indexed)",
     [](command *c, const char *v) {
         // 0 marks a value that is neither 4 nor 8, so --bpp=16 is refused on the next line.
         c->choices.bpp = strcmp(v, "4") == 0 ? 4 : strcmp(v, "8") == 0 ? 8 : 0;
         return c->choices.bpp != 0;
     }},
    {"--org", true, false, "--org=X,Y", "place the pixels at X,Y in the frame buffer",
     [](command *c, const char *v) {
         c->choices.org_given = true;
         return read_place(v, &c->choices.org_x, &c->choices.org_y);
     }},
    {"--clut", true, false, "--clut=X,Y", "place the colour tables at X,Y (X a multiple of 16)",
     [](command *c, const char *v) {
         c->choices.clut_given = true;
         return read_place(v, &c->choices.clut_x, &c->choices.clut_y);
     }},
    {"--quantise", false, false, "--quantise",
     "reduce a picture's colours to those a 4-bit or 8-bit image holds",
     [](command *c, const char *) {
         c->choices.quantise = true;
         return true;
     }},
    {"--alpha", true, false, "--alpha=none|black|stp",
     "how the pictures' alpha stands for colour 0 and bit 15",
     [](command *c, const char *v) {
         c->choices.alpha_given = true;
         c->choices.alpha = tim_alpha_named(v);
         return c->choices.alpha >= 0;
     }},
    {"--output", true, true, "--output=NEWFILE", "--put-back: write the new file as NEWFILE",
     [](command *c, const char *v) {
         c->output = v;
         return *v != 0;
     }},
    {"--in-place", false, true, "--in-place", "--put-back: replace FILE itself",
     [](command *c, const char *) {
         c->in_place = true;
         return true;
     }},
    {"--help", false, false, "-h, --help", "print this help",
     [](command *c, const char *) {
         c->help = true;
         return true;
     }},
};

void print_help(void)
{
    fputs("Usage: grelvo --to-tim [OPTION]... PICTURE... OUTDIR\n"
          "  or:  grelvo --put-back FILE [OPTION]... PICTURE... (--output=NEWFILE | --in-place)\n"
          "Make TIM images of PNG pictures, named after them in OUTDIR; or put the TIM\n"
          "images of pictures that grelvo wrote back into the file they came from, as a\n"
          "copy NEWFILE (or FILE itself, replaced once the copy is complete). The\n"
          "pictures of one image's colour tables, given together, make one TIM image.\n"
          "\n"
          "Options:\n",
          stdout);
    // The help is printed from the same table that parses the options, so a new row there shows up
    // here by itself.
    for (const option &o : options)
        printf("  %-24s  %s\n", o.shown, o.help);
    fputs("\nFull documentation: man grelvo (docs/grelvo.1 in the sources).\n", stdout);
}

// Finds the table's row for an argument, or null. *value points behind the "=" when there is one
// and is null otherwise, which tells read_command to take the next argument. "--bpp=" therefore
// gives an empty value, which take refuses, rather than swallowing what follows.
const option *option_named(const char *argument, const char **value)
{
    if (strcmp(argument, "-h") == 0)
        argument = "--help";
    *value = nullptr;
    for (const option &o : options) {
        size_t length = strlen(o.name);
        if (strncmp(argument, o.name, length) != 0)
            continue;
        if (argument[length] == 0)
            return &o;
        // An option without a value matches only when nothing follows its name: "--quantise=1" is
        // no option.
        if (argument[length] == '=' && o.takes_value) {
            *value = argument + length + 1;
            return &o;
        }
    }
    return nullptr;
}

/* The command line: true, or false with its fault said. */
bool read_command(int argc, char **argv, command *c)
{
    const char *mode = c->put_back ? "--put-back" : "--to-tim";
    int i = 1;
    // FILE may be joined to the mode word, as in --put-back=FILE; argv[1] is then already an
    // option or a picture, so i stays 1.
    if (c->put_back && strncmp(argv[0], "--put-back=", 11) == 0 && argv[0][11]) {
        c->file = argv[0] + 11;
    } else if (c->put_back && argc >= 2 &&
               (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        c->help = true;
        return true;
    } else if (c->put_back) {
        // A leading dash means FILE was left out and an option stands in its place; a lone "-"
        // still counts as a name.
        if (argc < 2 || (argv[1][0] == '-' && argv[1][1] != 0)) {
            say(std::string(mode) + ": the file to put pictures back into comes first");
            return false;
        }
        c->file = argv[i++];
    }
    bool options_ended = false;
    for (; i < argc; i++) {
        const char *argument = argv[i];
        // A lone "-" is an operand, and after "--" so is everything else, which lets a picture's
        // name start with a dash.
        if (options_ended || argument[0] != '-' || argument[1] == 0) {
            c->operands.push_back(argument);
            continue;
        }
        if (strcmp(argument, "--") == 0) {
            options_ended = true;
            continue;
        }
        const char *value;
        const option *o = option_named(argument, &value);
        if (!o || (o->put_back_only && !c->put_back)) {
            say(std::string(mode) + ": " + argument + ": not an option of " + mode);
            return false;
        }
        if (o->takes_value && !value) {
            if (i + 1 >= argc) {
                say(std::string(mode) + ": " + argument + " needs a value");
                return false;
            }
            // The next argument is taken whatever it looks like, even with a leading dash, and the
            // loop then skips it.
            value = argv[++i];
        }
        // Options without a value get "" in place of null, so take can always read a string.
        if (!o->take(c, value ? value : "")) {
            say(std::string(mode) + ": " + argument + (value && o->takes_value ? std::string("=") + value : "") +
                ": not a value it takes (" + o->shown + ")");
            return false;
        }
    }
    return true;
}

bool is_folder(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* The pictures named that can be read: false when any cannot be (said). */
bool read_pictures(const std::vector<const char *> &paths, std::vector<input_picture> *pictures)
{
    // Reading goes on after a failure, so that one run names every picture that cannot be read.
    // The caller decides what false means: to_tim works on with the rest, put_back_command stops.
    bool all = true;
    for (const char *path : paths) {
        input_picture p;
        std::string why;
        if (png_picture_read(path, &p, &why)) {
            pictures->push_back(std::move(p));
        } else {
            say(std::string(path) + ": " + why);
            all = false;
        }
    }
    return all;
}

// Gives text such as "4-bit, 64x32, 2 colour tables" for the line that reports a file made.
std::string shape_text(const tim_made &made)
{
    std::string text = std::to_string(made.bpp) + "-bit, " + std::to_string(made.width) + "x" +
                       std::to_string(made.height);
    /* Only indexed images show colour tables; one without any says nothing. */
    if ((made.bpp == 4 || made.bpp == 8) && made.tables > 0)
        text += ", " + std::to_string(made.tables) +
                (made.tables == 1 ? " colour table" : " colour tables");
    return text;
}

/* The TIM image of a group: true, with its notes said; false, with the
 * reason said. */
bool make_tim(const picture_group &group, const tim_choices &choices, tim_made *made)
{
    // Messages name the image by its first table's picture, so a group must hold at least one.
    const std::string &name = group.tables[0]->path;
    if (!group.refusal.empty()) {
        say(name + ": " + group.refusal);
        return false;
    }
    // An unreadable record is only a note here: has_record decides below whether a record is
    // passed on, and null stands for none.
    if (!group.record_error.empty())
        say(name + ": its origin chunk is not one grelvo reads (" + group.record_error +
            "): made as a picture without one");
    std::string why;
    if (!tim_from_pictures(group.tables, group.has_record ? &group.record : nullptr, choices,
                           made, &why)) {
        say(name + ": " + why);
        return false;
    }
    for (const std::string &note : made->notes)
        say(name + ": " + note);
    return true;
}

/* A file written whole through the platform's output files (named only
 * once complete): 0, or -1 with the reason said and nothing left. */
int write_output(const std::string &path, const std::vector<unsigned char> &bytes)
{
    FILE *out = dos_output_open(path.c_str());
    if (!out) {
        say(path + ": " + strerror(errno));
        return -1;
    }
    // The flush brings out write errors still waiting in the stream's buffer, such as a full disk,
    // before the file gets its name.
    bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size() &&
                   fflush(out) == 0;
    if (!written) {
        // fclose and the discard may change errno, so the reason is saved first.
        int error = errno;
        fclose(out);
        dos_output_discard(path.c_str());
        say(path + ": " + strerror(error) + " (the unfinished file is removed)");
        return -1;
    }
    // The stream is closed here only when this call was not reached; once handed over, it must not
    // be closed again. put_back_command keeps the same rule.
    if (dos_output_done(out, path.c_str()) != 0) {
        int error = errno;
        dos_output_discard(path.c_str());
        say(path + ": " + strerror(error) + " (the unfinished file is removed)");
        return -1;
    }
    return 0;
}

/* OUTDIR/NAME.tim for a picture NAME.png (any last extension taken off),
 * NAME-2.tim and on for a name already made in this run. */
std::string output_name(const char *folder, const std::string &picture_path,
                        std::set<std::string> *made)
{
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name.
    std::string base = picture_path.substr(picture_path.find_last_of('/') + 1);
    size_t dot = base.find_last_of('.');
    // Only the last extension goes: "tex.3.png" becomes "tex.3". A name whose only dot comes
    // first, such as ".png", is kept whole.
    if (dot != std::string::npos && dot > 0)
        base.erase(dot);
    std::string dir = folder;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    std::string name = dir + base + ".tim";
    // Pictures a/tex.png and b/tex.png give tex.tim and tex-2.tim. Only names from this run are
    // compared; the folder itself is not looked at.
    for (int n = 2; made->count(name); n++)
        name = dir + base + "-" + std::to_string(n) + ".tim";
    made->insert(name);
    return name;
}

int to_tim(const command &c)
{
    if (c.operands.size() < 2) {
        say("--to-tim: give the pictures, then the folder for the TIM images");
        return 1;
    }
    const char *folder = c.operands.back();
    if (!is_folder(folder)) {
        say(std::string(folder) + ": not a folder (the last argument is the folder for the TIM "
                                  "images)");
        return 1;
    }
    std::vector<input_picture> pictures;
    // All operands but the last are pictures. One that cannot be read sets the status to 1, and
    // the others are still made.
    int status = read_pictures({c.operands.begin(), c.operands.end() - 1}, &pictures) ? 0 : 1;
    std::set<std::string> made_names;
    // The groups hold pointers into pictures, which must therefore stay unchanged while the loop
    // runs.
    for (const picture_group &group : group_pictures(pictures)) {
        if (keys_signal_pending())
            return 1; /* the program ends by the signal */
        tim_made made;
        if (!make_tim(group, c.choices, &made)) {
            status = 1;
            continue;
        }
        // The name is chosen after the image is made, so a group that is refused uses up no
        // number.
        std::string path = output_name(folder, group.tables[0]->path, &made_names);
        if (write_output(path, made.bytes) != 0) {
            status = 1;
            continue;
        }
        std::string from = group.tables[0]->path;
        if (group.tables.size() > 1)
            from += " and its other tables' pictures";
        say("made " + path + " (" + shape_text(made) + ") from " + from);
    }
    return status;
}

// Compares device and inode rather than text, so links and other spellings of a path count as the
// same file. A path that does not exist yet, as a new output's may not, is never the same.
bool same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

/* The images of the pictures, each with a record: false when any cannot
 * be made (said). */
bool images_to_put_back(const std::vector<input_picture> &pictures, const char *file,
                        const tim_choices &choices, std::vector<put_back_image> *images)
{
    bool all = true;
    std::string file_name = file;
    file_name = file_name.substr(file_name.find_last_of('/') + 1);
    for (const picture_group &group : group_pictures(pictures)) {
        const std::string &name = group.tables[0]->path;
        // A group with a refusal passes this test on purpose: make_tim below says the refusal,
        // which is the more exact reason.
        if (!group.has_record && group.refusal.empty()) {
            say(name + ": it has no origin chunk (or none grelvo reads), so where it goes is "
                       "not known: only pictures grelvo wrote can be put back");
            all = false;
            continue;
        }
        tim_made made;
        if (!make_tim(group, choices, &made)) {
            all = false;
            continue;
        }
        // Another file name is only remarked on, since the file may have been renamed; put_back
        // itself checks that a matching image lies at the offset.
        if (!group.record.file.empty() && group.record.file != file_name)
            say(name + ": it came from " + group.record.file + "; put back into " + file);
        put_back_image image;
        image.name = name;
        image.bytes = std::move(made.bytes);
        image.offset = group.record.offset;
        image.raw_cd = group.record.raw_cd;
        images->push_back(std::move(image));
    }
    // put_back walks the file forward only and takes an offset before the last image's end for an
    // overlap, so the order in which the pictures were given must not reach it. Two images with
    // the same offset are still refused there.
    std::sort(images->begin(), images->end(),
              [](const put_back_image &a, const put_back_image &b) { return a.offset < b.offset; });
    return all;
}

int put_back_command(const command &c)
{
    if (c.operands.empty()) {
        say("--put-back: give the pictures to put back into " + std::string(c.file));
        return 1;
    }
    // True when both were given or neither was: exactly one of the two must say where the result
    // goes.
    if ((c.output != nullptr) == c.in_place) {
        say("--put-back: say where the new file goes: --output=NEWFILE, or --in-place to "
            "replace " + std::string(c.file));
        return 1;
    }
    // FILE is still being read while the output is written, so the two may not be one file here.
    if (c.output && same_file(c.output, c.file)) {
        say(std::string(c.output) + ": is " + c.file +
            " itself, which --put-back writes only with --in-place");
        return 1;
    }
    std::vector<input_picture> pictures;
    // Unlike --to-tim, one bad picture ends the command, before any output is opened.
    if (!read_pictures(c.operands, &pictures))
        return 1;
    std::vector<put_back_image> images;
    if (!images_to_put_back(pictures, c.file, c.choices, &images))
        return 1;
    const char *target = c.in_place ? c.file : c.output;
    struct stat st;
    if (c.in_place && stat(c.file, &st) == 0 && !S_ISREG(st.st_mode)) {
        say(std::string(c.file) + ": not a regular file, which --in-place alone replaces");
        return 1;
    }
    /* FILE is read while its replacement is written: never cut short. */
    output_files_in_place_allowed(!c.in_place);
    FILE *out = dos_output_open(target);
    if (!out) {
        // Building the message may change errno, and the test for a folder that takes no new file
        // needs it too.
        int error = errno;
        std::string why = std::string(target) + ": " + strerror(error);
        if (c.in_place && (error == EACCES || error == EPERM))
            why += " (--in-place writes it only through a new file beside it, which its "
                   "folder does not take: use --output)";
        say(why);
        return 1;
    }
    std::string why;
    // The images get their sealed and changed fields filled in by this call, for the report below.
    // The flush runs only after a complete copy.
    bool written = put_back(c.file, &images, out, keys_signal_pending, &why) && fflush(out) == 0;
    if (!written || dos_output_done(out, target) != 0) {
        // put_back gives its own reason; an empty one means the flush or dos_output_done failed,
        // and errno is read before the clean-up can change it.
        if (why.empty())
            why = strerror(errno);
        if (!written)
            fclose(out);
        dos_output_discard(target);
        say(std::string(c.file) + ": " + why + "; nothing is written");
        return 1;
    }
    for (const put_back_image &image : images) {
        // Three cases: no byte differed; bytes changed in raw sectors, counted by sealed; or bytes
        // changed only outside sectors, where the image's whole size is given.
        std::string how = !image.changed    ? "its bytes as they were"
                          : image.sealed > 0 ? std::to_string(image.sealed) +
                                                   " sectors' EDC and ECC computed again"
                                             : std::to_string(image.bytes.size()) + " bytes";
        say(image.name + ": put back at offset " + std::to_string(image.offset) + " (" + how + ")");
    }
    say("wrote " + std::string(target));
    return 0;
}

} // namespace

// Returns the exit status, 0 or 1. argv[0] must be the mode word itself, not the program's name,
// with that mode's arguments after it.
int round_trip_main(int argc, char **argv)
{
    command c;
    // Only the first 10 characters are compared, so the joined form --put-back=FILE selects the
    // mode as well.
    c.put_back = strncmp(argv[0], "--put-back", 10) == 0;
    if (!read_command(argc, argv, &c)) {
        say(std::string("try 'grelvo ") + (c.put_back ? "--put-back" : "--to-tim") + " --help'");
        return 1;
    }
    // Help is answered before the commands check their operands, so it works without pictures or
    // an output.
    if (c.help) {
        print_help();
        return 0;
    }
    return c.put_back ? put_back_command(c) : to_tim(c);
}
