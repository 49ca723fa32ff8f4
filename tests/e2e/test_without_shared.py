"""A clone on its own, without ../shared beside it: every test script that
reads the shared corpus, run as ctest runs it but with ../shared missing,
passes with the tests that need the corpus skipped, and says so in one line
that names what is missing; with CI=true, where the corpus must be there,
the scripts that need it fail instead."""

import os
import subprocess
import sys
import tempfile
import unittest

from grelvo_e2e import SKIPPED_STATUS, main

HERE = os.path.dirname(os.path.abspath(__file__))


def scripts_reading_the_corpus():
    """{script name: whether it marks tests with needs_corpus}."""
    found = {}
    for name in sorted(os.listdir(HERE)):
        if not (name.startswith("test_") and name.endswith(".py")):
            continue
        if name == os.path.basename(__file__):
            continue
        with open(os.path.join(HERE, name)) as f:
            text = f.read()
        if "CORPUS_" in text or "corpus_missing" in text:
            found[name] = "@needs_corpus" in text
    return found


class WithoutShared(unittest.TestCase):
    def run_script(self, name, shared, ci):
        env = dict(os.environ, GRELVO_SHARED=shared)
        env.pop("CI", None)
        if ci:
            env["CI"] = "true"
        return subprocess.run([sys.executable, os.path.join(HERE, name)], env=env,
                              capture_output=True, text=True, timeout=600)

    def test_corpus_tests_skip_on_a_clone_and_fail_in_ci(self):
        scripts = scripts_reading_the_corpus()
        self.assertIn("test_corpus.py", scripts)
        with tempfile.TemporaryDirectory(prefix="grelvo-clone-") as root:
            shared = os.path.join(root, "shared")  # beside the clone, and not there
            missing = "skipped: %s not found: the real TIM files of ../shared" % os.path.join(
                shared, "corpus", "tim")
            for name, marked in scripts.items():
                with self.subTest(name):
                    result = self.run_script(name, shared, ci=False)
                    self.assertIn(result.returncode, (0, SKIPPED_STATUS), result.stderr)
                    self.assertNotIn("Traceback", result.stderr)
                    if marked:
                        said = [l for l in result.stderr.splitlines() if l.startswith("skipped")]
                        self.assertEqual(len(said), 1, result.stderr)
                        self.assertTrue(said[0].startswith(missing), said[0])
                        failed = self.run_script(name, shared, ci=True)
                        self.assertNotIn(failed.returncode, (0, SKIPPED_STATUS))
                        self.assertIn("(CI must have it)", failed.stderr)


if __name__ == "__main__":
    main()
