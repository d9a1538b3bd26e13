#!/usr/bin/env python3
"""The leftover check on small temporary git repositories: a clean one passes, a tracked merge or editor
leftover fails and is named, an untracked one is not the check's business, and a tree without git is
skipped.

    check_leftovers_test.py PATH_TO_CHECK_LEFTOVERS
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = None
SKIPPED = 77


def write(root, rel, text="x\n"):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def git(root, *args):
    subprocess.run(["git", "-C", root] + list(args), check=True, capture_output=True)


def run_check(root):
    done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return done.returncode, done.stdout


@unittest.skipIf(shutil.which("git") is None, "git is not installed")
class CheckLeftovers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        git(self.root, "init", "-q")
        write(self.root, "src/Game.cpp")
        write(self.root, "README.md")
        git(self.root, "add", ".")

    def tearDown(self):
        self.dir.cleanup()

    def test_clean_repository_passes(self):
        code, out = run_check(self.root)
        self.assertEqual(code, 0, out)
        self.assertEqual(out, "")

    def test_each_tracked_leftover_fails_and_is_named(self):
        for rel in ("x.orig", "src/Game.cpp.orig", "src/Game.cpp.rej", "src/Game.cpp~"):
            with self.subTest(rel=rel):
                write(self.root, rel)
                git(self.root, "add", rel)
                code, out = run_check(self.root)
                git(self.root, "rm", "-q", "-f", rel)
                self.assertEqual(code, 1, out)
                self.assertEqual(len(out.splitlines()), 1, out)
                self.assertTrue(out.startswith(rel + ":"), out)

    def test_untracked_leftover_and_lookalike_names_pass(self):
        write(self.root, "x.orig")  # lying in the working copy, not tracked
        write(self.root, "src/original.h")
        write(self.root, "src/rej.cpp")
        git(self.root, "add", "src")
        code, out = run_check(self.root)
        self.assertEqual(code, 0, out)

    def test_tree_without_git_is_skipped(self):
        with tempfile.TemporaryDirectory() as bare:
            write(bare, "x.orig")
            code, out = run_check(bare)
            self.assertEqual(code, SKIPPED, out)
            self.assertIn("not a git checkout", out)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
