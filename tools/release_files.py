#!/usr/bin/env python3
"""Two of the release's files, made byte for byte the same every time
(tools/release.sh runs this):

  release_files.py dos-text SOURCE DEST ENCODING VERSION DATE
      A text for the DOS disk from its UTF-8 source: @VERSION@, @DATE@ and
      @LICENSE@ (the text of LICENSE) filled in, encoded in ENCODING (cp932
      or ascii; a character without a code there is an error, never a
      question mark), every line ending in CR LF. The source must hold a line that begins with VERSION (the
      history's entry for it), so that no release goes out without one.

  release_files.py web-zip PAGE ZIP FOLDER EPOCH
      The files under PAGE in one folder FOLDER/ of a zip file: sorted by
      path, each dated EPOCH (UTC), the same permissions for all, deflated.
"""

import os
import re
import sys
import time
import zipfile

PLACEHOLDER = re.compile(r"@[A-Z_]+@")


def fail(message):
    sys.exit("release_files.py: " + message)


def licence_text():
    """LICENSE as it stands (its lines are 80 columns at most, the width of
    a DOS screen), without its last line end."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "LICENSE")
    with open(path, encoding="utf-8") as f:
        return f.read().rstrip("\n")


def dos_text(source, dest, encoding, version, date):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    if "\r" in text:
        fail("%s: line ends must be LF alone (CR LF is made here)" % source)
    if not re.search(r"(?m)^%s\s" % re.escape(version), text):
        fail("%s: no line begins with %s: the history needs an entry for this version"
             % (source, version))
    text = text.replace("@VERSION@", version).replace("@DATE@", date)
    text = text.replace("@LICENSE@", licence_text())
    left = PLACEHOLDER.search(text)
    if left:
        fail("%s: unknown placeholder %s" % (source, left.group(0)))
    if not text.endswith("\n"):
        text += "\n"
    lines = text.split("\n")
    for number, line in enumerate(lines, 1):
        try:
            line.encode(encoding)
        except UnicodeEncodeError as e:
            fail("%s:%d: %r has no code in %s" % (source, number, line[e.start:e.end], encoding))
    with open(dest, "wb") as f:
        f.write(text.replace("\n", "\r\n").encode(encoding))


def web_zip(page, dest, folder, epoch):
    # Zip dates are DOS dates, which begin in 1980.
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]
    entries = []
    for base, dirs, files in os.walk(page):
        rel = os.path.relpath(base, page)
        prefix = "" if rel == "." else rel.replace(os.sep, "/") + "/"
        entries += [(prefix + d + "/", None) for d in dirs]
        entries += [(prefix + n, os.path.join(base, n)) for n in files]
    if not any(path for _, path in entries):
        fail("%s holds no files" % page)
    with zipfile.ZipFile(dest, "w") as z:
        for name, path in [("", None)] + sorted(entries):
            info = zipfile.ZipInfo(folder + "/" + name, date_time=stamp)
            info.create_system = 3  # Unix, so that the permissions below count
            if path is None:
                info.external_attr = (0o40755 << 16) | 0x10  # a folder
                z.writestr(info, b"")
                continue
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)


def main(args):
    if len(args) == 6 and args[0] == "dos-text":
        dos_text(*args[1:])
    elif len(args) == 5 and args[0] == "web-zip":
        web_zip(*args[1:])
    else:
        fail("usage: dos-text SOURCE DEST ENCODING VERSION DATE | web-zip PAGE ZIP FOLDER EPOCH")


if __name__ == "__main__":
    main(sys.argv[1:])
