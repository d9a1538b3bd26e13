#!/usr/bin/env python3
"""The layer check on small fixture trees: a tree that keeps the rules passes, and each kind of
cross-layer include fails and is named.

    check_layers_test.py PATH_TO_CHECK_LAYERS
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = None

GOOD_TREE = {
    "src/platform/Fs.h": '#pragma once\n#include <string>\n',
    "src/platform/Window.cpp": '#include "platform/Fs.h"\n#include <SDL.h>\n#include <sys/stat.h>\n',
    "src/platform/gl/GlCore.h": '#pragma once\n#include <epoxy/gl.h>\n',
    "src/platform/gl/GlDevice.h": '#pragma once\n#include "platform/gl/GlCore.h"\n',
    "src/platform/gl/Device.h": '#pragma once\n#include <vector>\n',
    "src/engine/gfx/Renderer.h": '#pragma once\n#include "platform/gl/Device.h"\n#include <memory>\n',
    "src/engine/gfx/Renderer.cpp": '#include "engine/gfx/Renderer.h"\n#include "platform/Fs.h"\n',
    "src/game/shell/Game.cpp": '#include "engine/gfx/Renderer.h"\n#include "game/shell/Game.h"\n',
    "src/game/shell/Game.h": '#pragma once\n',
    "src/main.cpp": '#include "game/shell/Game.h"\n#include <cstdio>\n',
    "tools/vael-pack/main.cpp": '#include "engine/gfx/Renderer.h"\n',
    "tests/platform/gl/GlCoreTest.cpp": '#include "platform/gl/GlCore.h"\n#include <gtest/gtest.h>\n',
    "tests/engine/gfx/RendererTest.cpp": '#include "engine/gfx/Renderer.h"\n#include <SDL2/SDL.h>\n',
}


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_tree_that_keeps_the_rules_passes(self):
        code, out = run_check(GOOD_TREE)
        self.assertEqual(code, 0, out)
        self.assertEqual(out, "")

    def test_each_broken_rule_fails_and_names_the_line(self):
        cases = [
            # (file, text, what the report must name)
            ("src/engine/gfx/Mesh.cpp", '#include <cstdint>\n#include "game/shell/Game.h"\n',
             'src/engine/gfx/Mesh.cpp:2: #include "game/shell/Game.h"'),
            ("src/platform/Timer.cpp", '#include "engine/gfx/Renderer.h"\n',
             'src/platform/Timer.cpp:1: #include "engine/gfx/Renderer.h"'),
            ("src/engine/core/Audio.cpp", '#include <SDL.h>\n', "src/engine/core/Audio.cpp:1: #include <SDL.h>"),
            ("src/game/world/Scene.cpp", '#include <libavformat/avformat.h>\n',
             "src/game/world/Scene.cpp:1: #include <libavformat/avformat.h>"),
            # a header that only passes a third-party header on is private to the platform
            ("src/engine/gfx/Texture.cpp", '#include "platform/gl/GlDevice.h"\n',
             'src/engine/gfx/Texture.cpp:1: #include "platform/gl/GlDevice.h"'),
            ("src/main.cpp", '#include "platform/gl/GlCore.h"\n', 'src/main.cpp:1: #include "platform/gl/GlCore.h"'),
            ("tools/vael-demo/main.cpp", '#include <stb_image.h>\n', "tools/vael-demo/main.cpp:1: #include <stb_image.h>"),
            ("tests/engine/gfx/MeshTest.cpp", '#include "game/shell/Game.h"\n',
             'tests/engine/gfx/MeshTest.cpp:1: #include "game/shell/Game.h"'),
            ("src/engine/gfx/Missing.cpp", '#include "engine/gfx/Nowhere.h"\n',
             'src/engine/gfx/Missing.cpp:1: #include "engine/gfx/Nowhere.h"'),
        ]
        for rel, text, named in cases:
            with self.subTest(rel=rel, text=text):
                files = dict(GOOD_TREE)
                files[rel] = text
                code, out = run_check(files)
                self.assertEqual(code, 1, out)
                lines = out.splitlines()
                self.assertEqual(len(lines), 1, out)
                self.assertTrue(lines[0].startswith(named), out)

    def test_game_folder_order(self):
        """Inside the game a lower folder includes a higher one only when the crossing is listed."""
        base = dict(GOOD_TREE)
        base["src/game/core/Globals.h"] = '#pragma once\n'
        base["src/game/world/Scene.cpp"] = '#include "game/core/Globals.h"\n#include "game/world/Scene.h"\n'
        base["src/game/world/Scene.h"] = '#pragma once\n'
        base["src/game/ui/UI_Window.h"] = '#pragma once\n#include "game/world/Scene.h"\n'
        base["tests/game/ui/UiFixture.h"] = '#pragma once\n'
        base["tests/game/story/DialogsTest.cpp"] = '#include "game/world/Scene.h"\n'
        code, out = run_check(base)
        self.assertEqual(code, 0, out)

        wrong_way = '#include "game/world/Scene.h"\n#include "game/shell/Game.h"\n'
        entry = "src/game/world/Scene.cpp -> game/shell/Game.h | the scene asks the game object\n"
        cases = [
            # (files added, exit status, what the report must name; None: an empty report)
            ({"src/game/world/Scene.cpp": wrong_way}, 1, 'src/game/world/Scene.cpp:2: #include "game/shell/Game.h"'),
            ({"src/game/world/Scene.cpp": wrong_way, "scripts/game-folders.allow": "# listed\n" + entry}, 0, None),
            # a listed crossing that no longer occurs fails, so the list only shrinks
            ({"scripts/game-folders.allow": entry}, 1, "scripts/game-folders.allow:1: src/game/world/Scene.cpp"),
            # an entry without its reason is refused
            ({"src/game/world/Scene.cpp": wrong_way,
              "scripts/game-folders.allow": "src/game/world/Scene.cpp -> game/shell/Game.h\n"}, 1,
             "scripts/game-folders.allow:1:"),
            # tests follow the folder they live in, helpers of other test folders included
            ({"tests/game/world/SceneTest.cpp": '#include "game/ui/UI_Window.h"\n'}, 1,
             'tests/game/world/SceneTest.cpp:1: #include "game/ui/UI_Window.h"'),
            ({"tests/game/story/DialogsTest.cpp": '#include "../ui/UiFixture.h"\n'}, 1,
             'tests/game/story/DialogsTest.cpp:1: #include "../ui/UiFixture.h"'),
            # a folder outside the order is named
            ({"src/game/extra/Thing.cpp": '#include "game/core/Globals.h"\n'}, 1, "src/game/extra/Thing.cpp:1:"),
        ]
        for added, status, named in cases:
            with self.subTest(added=sorted(added)):
                files = dict(base)
                files.update(added)
                code, out = run_check(files)
                self.assertEqual(code, status, out)
                if named is None:
                    self.assertEqual(out, "")
                else:
                    self.assertTrue(any(line.startswith(named) for line in out.splitlines()), out)

    def test_include_lines_with_spaces_and_comments_are_read(self):
        files = dict(GOOD_TREE)
        files["src/engine/gfx/Spaced.cpp"] = '  #  include   "game/shell/Game.h" // late\n'
        code, out = run_check(files)
        self.assertEqual(code, 1, out)
        self.assertIn("src/engine/gfx/Spaced.cpp:1:", out)


if __name__ == "__main__":
    CHECK = sys.argv.pop(1)
    unittest.main()
