"""The installed grelvo: a release build of its own, installed by
cmake --install into a scratch prefix and packed by cpack -G DEB. The
package's fields and files, the program from the unpacked package, its
manual page read by man with warnings on; then, where the test runs as root
in CI, the package installed with apt-get, run from PATH, its manual page
found by man, and removed again."""

import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from grelvo_e2e import BANNER, GRELVO, VERSION, main, run_env, skip_without_right

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(os.path.dirname(GRELVO), "package")
FILES = ["./usr/bin/grelvo", "./usr/share/doc/grelvo/copyright",
         "./usr/share/man/man1/grelvo.1.gz"]


def command(*args, **options):
    return subprocess.run(list(args), capture_output=True, text=True, check=True,
                          timeout=600, **options)


def man(*args):
    """man with its warnings on, the page printed as plain text."""
    env = dict(os.environ, MANPAGER="cat", MANWIDTH="80", LANG="C.UTF-8")
    return subprocess.run(["man", "--warnings"] + list(args), capture_output=True,
                          text=True, env=env, timeout=120)


def man_pages_kept():
    """Whether dpkg installs manual pages here: slim container images tell
    it to leave /usr/share/man out."""
    for path in glob.glob("/etc/dpkg/dpkg.cfg.d/*"):
        with open(path, errors="replace") as f:
            if re.search(r"^path-exclude=/usr/share/man", f.read(), re.M):
                return False
    return True


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("dpkg-deb", "dpkg-shlibdeps", "man", "gzip"):
            if not shutil.which(tool):
                raise AssertionError(tool + " is not installed (tools/install-deps.sh test)")
        shutil.rmtree(BUILD, ignore_errors=True)
        command("cmake", "-S", SOURCE, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                "-DGRELVO_TESTS=OFF", "-DGRELVO_BENCH=OFF")
        # The program alone, as tools/demo.sh builds it: its manual page
        # must come with it, or the install after the demo fails.
        command("cmake", "--build", BUILD, "-j%d" % os.cpu_count(), "--target", "grelvo")
        command("cpack", "-G", "DEB", cwd=BUILD)
        cls.deb = glob.glob(os.path.join(BUILD, "grelvo_*.deb"))[0]
        cls.scratch = tempfile.mkdtemp(prefix="grelvo-package-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        return command("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_cmake_install(self):
        prefix = os.path.join(self.scratch, "prefix")
        command("cmake", "--install", BUILD, "--prefix", prefix)
        for path in FILES:
            self.assertTrue(os.path.isfile(os.path.join(prefix, path[len("./usr/"):])), path)
        result = subprocess.run([os.path.join(prefix, "bin", "grelvo"), "--version"],
                                capture_output=True, env=run_env(), timeout=60)
        self.assertEqual((result.returncode, result.stdout.decode()),
                         (0, BANNER + "\n" + VERSION + "\n"))

    def test_package_fields_and_files(self):
        architecture = command("dpkg", "--print-architecture").stdout.strip()
        self.assertEqual(os.path.basename(self.deb), "grelvo_%s_%s.deb"
                         % (VERSION.split()[1], architecture))
        self.assertEqual(self.field("Package"), "grelvo")
        self.assertEqual(self.field("Version"), VERSION.split()[1])
        self.assertRegex(self.field("Depends"), r"^libc6 \(>= [0-9.]+\)")
        self.assertEqual(self.field("Recommends"), "libsdl2-2.0-0")
        listed = [line.split()[-1] for line in command("dpkg-deb", "-c", self.deb)
                  .stdout.splitlines() if not line.endswith("/")]
        self.assertEqual(sorted(listed), FILES)

        unpacked = os.path.join(self.scratch, "unpacked")
        command("dpkg-deb", "-x", self.deb, unpacked)
        program = os.path.join(unpacked, "usr", "bin", "grelvo")
        result = subprocess.run([program, "--version"], capture_output=True, env=run_env(),
                                timeout=60)
        self.assertEqual((result.returncode, result.stdout.decode(), result.stderr),
                         (0, BANNER + "\n" + VERSION + "\n", b""))
        page = os.path.join(unpacked, "usr", "share", "man", "man1", "grelvo.1.gz")
        with gzip.open(page, "rt") as f:
            self.assertIn('"%s"' % VERSION, f.readline())
        shown = man("-l", page)
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        for section in ("SYNOPSIS", "OPTIONS", "KEYS", "FILES", "EXIT STATUS",
                        "ENVIRONMENT", "EXAMPLES"):
            self.assertRegex(shown.stdout, "(?m)^" + section + "$")
        with open(os.path.join(unpacked, "usr", "share", "doc", "grelvo", "copyright")) as f:
            copyright = f.read()
        self.assertTrue(copyright.startswith("MIT License"))
        # The program is linked with a GPL library: its file says what that means.
        self.assertIn("libimagequant", copyright)
        self.assertIn("General Public License, version 3 or\n  later", copyright)

    def test_apt_installs_and_removes_it(self):
        if os.environ.get("CI") != "true" or os.geteuid() != 0:
            skip_without_right(self, "installs into the system: only as root in CI (CI=true)")
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        command("apt-get", "install", "-y", "-q", self.deb, env=env)
        try:
            result = subprocess.run(["grelvo", "--version"], capture_output=True,
                                    env=run_env(), timeout=60)
            self.assertEqual(shutil.which("grelvo"), "/usr/bin/grelvo")
            self.assertEqual(result.stdout.decode(), BANNER + "\n" + VERSION + "\n")
            if man_pages_kept():
                shown = man("grelvo")
                self.assertEqual((shown.returncode, shown.stderr), (0, ""))
                self.assertRegex(shown.stdout, r"grelvo\s+-\s+show\s+PlayStation\s+TIM")
        finally:
            command("apt-get", "remove", "-y", "-q", "grelvo", env=env)
        self.assertIsNone(shutil.which("grelvo"))
        status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "grelvo"],
                                capture_output=True, text=True)
        self.assertNotIn("installed", status.stdout.replace("not-installed", ""))
        for path in FILES:
            self.assertFalse(os.path.exists(path[1:]), path)


if __name__ == "__main__":
    main()
