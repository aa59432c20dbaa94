"""The picture tool: a UTF-8 instrument path and name, several options, the same bytes twice."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = os.environ["TAVRIN_EDITOR_SNAPSHOT"]
SAMPLE = os.path.join(os.path.dirname(__file__), "..", "data", "sfz", "sine441.mp3")


class EditorSnapshotTool(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="snapshot-")
        self.addCleanup(shutil.rmtree, self.folder)
        instruments = os.path.join(self.folder, "音色 ライブラリ")
        os.mkdir(instruments)
        shutil.copy(SAMPLE, instruments)
        self.instrument = os.path.join(instruments, "ピアノ.sfz")
        with open(self.instrument, "w", encoding="utf-8") as f:
            f.write("<region> sample=sine441.mp3\n")
        # The tool's settings folder lies here; the Settings page shows its path.
        self.temporary = os.path.join(self.folder, "tmp")
        os.mkdir(self.temporary)

    def leave_folders_behind(self):
        """What runs that did not finish, or other tools, leave in the temporary folder."""
        for name in ("tavrin-snapshot", "tavrin-editor-snapshot"):
            os.makedirs(os.path.join(self.temporary, name, "config"), exist_ok=True)

    def snapshot(self, name, *arguments):
        out = os.path.join(self.folder, name)
        result = subprocess.run([TOOL, "--out", out, *arguments], capture_output=True, timeout=120,
                                env=dict(os.environ, TMPDIR=self.temporary))
        self.assertEqual(result.returncode, 0, result.stderr.decode("utf-8", "replace"))
        with open(out, "rb") as f:
            return f.read()

    def test_same_arguments_give_the_same_picture(self):
        cases = [
            ["--page", "library", "--instrument", self.instrument, "--instrument", self.instrument,
             "--rename", "1=第二", "--favourite", "0:0:0", "--favourite", "1:0:0", "--favourites"],
            ["--page", "play", "--theme", "modern", "--instrument", self.instrument, "--search", "ピ"],
            ["--page", "library", "--instrument", self.instrument, "--hold-load", "--drag-over"],
            ["--page", "settings", "--update-answer", '{"version":"99.0.0","notes":"Faster"}'],
            ["--page", "sound", "--instrument", self.instrument, "--open", "save-as"],
            ["--page", "play", "--instrument", self.instrument, "--open", "bankComboBox"],
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                shutil.rmtree(self.temporary)
                os.mkdir(self.temporary)
                first = self.snapshot("first.png", *arguments)
                self.assertEqual(first[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(struct.unpack(">II", first[16:24]), (940, 650))
                self.leave_folders_behind()
                self.assertEqual(first, self.snapshot("second.png", *arguments))

    def test_an_unknown_widget_or_option_is_refused(self):
        for arguments in (["--open", "noSuchBox"], ["--favourite", "1:2"], ["--colour", "red"]):
            with self.subTest(arguments=arguments):
                result = subprocess.run([TOOL, "--out", os.path.join(self.folder, "x.png"), *arguments],
                                        capture_output=True, timeout=120)
                self.assertEqual(result.returncode, 2)

    def test_only_a_box_the_user_can_open_is_opened(self):
        # The preset box is never shown, and the bank box is not on the Settings page: their
        # menus would open at the screen's corner.
        for page, box in (("play", "presetComboBox"), ("settings", "bankComboBox")):
            with self.subTest(page=page, box=box):
                result = subprocess.run([TOOL, "--out", os.path.join(self.folder, "x.png"), "--page", page,
                                         "--instrument", self.instrument, "--open", box],
                                        capture_output=True, timeout=120, env=dict(os.environ, TMPDIR=self.temporary))
                self.assertEqual(result.returncode, 2)
                message = result.stderr.decode("utf-8", "replace")
                self.assertNotIn(" " + box, message.split(":", 1)[1])
                self.assertIn("appThemeComboBox" if page == "settings" else "bankComboBox", message)


if __name__ == "__main__":
    unittest.main()
