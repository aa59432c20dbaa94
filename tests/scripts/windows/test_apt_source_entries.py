"""Tests of scripts/windows/apt-source-entries.py: source entries derived from binary
entries in both APT formats, and a copy of this machine's APT configuration moved to
another mirror, read back by APT itself through a private state (nothing is fetched)."""
import importlib.util
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[3] / "scripts" / "windows" / "apt-source-entries.py"
spec = importlib.util.spec_from_file_location("apt_source_entries", SCRIPT)
entries = importlib.util.module_from_spec(spec)
spec.loader.exec_module(entries)

MIRROR = "http://mirror.example.net"


class OneLineEntries(unittest.TestCase):
    def test_binary_lines_become_source_lines(self):
        text = "\n".join([
            "# a comment",
            "#deb http://a.example/debian bookworm main",
            "deb http://a.example/debian bookworm main contrib  # trailing comment",
            "deb [arch=amd64,i386 signed-by=/k/one.gpg] http://a.example/debian bookworm-updates main",
            "deb [ signed-by=/k/two.gpg arch-=i386 trusted=yes ] https://b.example/x stable main",
            "deb [lang=de target=Contents-deb] http://c.example/debian bookworm main",
            "deb-src http://a.example/debian bookworm main",
            "deb http://a.example/debian",
            "",
        ])
        self.assertEqual(entries.one_line_entries(text), [
            "deb-src http://a.example/debian bookworm main contrib",
            "deb-src [ signed-by=/k/one.gpg ] http://a.example/debian bookworm-updates main",
            "deb-src [ signed-by=/k/two.gpg trusted=yes ] https://b.example/x stable main",
            "deb-src http://c.example/debian bookworm main",
        ])


class Deb822Entries(unittest.TestCase):
    def test_binary_stanzas_become_source_stanzas(self):
        text = "\n".join([
            "Types: deb",
            "# a comment inside the stanza",
            "URIs: http://a.example/debian",
            "Suites: bookworm bookworm-updates",
            "Components: main",
            "Architectures: amd64",
            "Signed-By: /k/one.gpg",
            "",
            "Types: deb deb-src",
            "URIs: http://b.example/debian",
            "Suites: stable",
            "Components: main",
            "Signed-By:",
            " -----BEGIN PGP PUBLIC KEY BLOCK-----",
            " .",
            " AAAA",
            " -----END PGP PUBLIC KEY BLOCK-----",
            "",
            "Types: deb",
            "Enabled: no",
            "URIs: http://disabled.example/debian",
            "Suites: bookworm",
            "Components: main",
            "",
            "Types: deb-src",
            "URIs: http://source-only.example/debian",
            "Suites: bookworm",
            "Components: main",
        ])
        self.assertEqual(entries.deb822_entries(text), [
            "Types: deb-src\nURIs: http://a.example/debian\nSuites: bookworm bookworm-updates\n"
            "Components: main\nSigned-By: /k/one.gpg",
            "Types: deb-src\nURIs: http://b.example/debian\nSuites: stable\nComponents: main\n"
            "Signed-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n AAAA\n -----END PGP PUBLIC KEY BLOCK-----",
        ])


def apt_config(name):
    out = subprocess.run(["apt-config", "shell", "value", name], capture_output=True, text=True, check=True).stdout
    match = re.search(r"value='(.*)'", out)
    return pathlib.Path(match.group(1)) if match else None


def move_to_mirror(text):
    """The entries of an APT file with every URI's host replaced by the test mirror."""
    text = re.sub(r"^(URIs:\s*)(\S.*)$",
                  lambda m: m.group(1) + " ".join(re.sub(r"^[a-z+]+://[^/]+", MIRROR, u) for u in m.group(2).split()),
                  text, flags=re.MULTILINE | re.IGNORECASE)
    return re.sub(r"^(deb(?:-src)?\s+(?:\[[^\]]*\]\s+)?)[a-z+]+://[^/\s]+", lambda m: m.group(1) + MIRROR,
                  text, flags=re.MULTILINE)


@unittest.skipUnless(shutil.which("apt-get") and shutil.which("apt-config"), "needs APT")
class MachineConfigurationOnAnotherMirror(unittest.TestCase):
    def test_apt_reads_only_source_indexes_from_the_other_mirror(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            etc = tmp / "etc"
            (etc / "parts").mkdir(parents=True)
            source_list = apt_config("Dir::Etc::SourceList/f")
            source_parts = apt_config("Dir::Etc::SourceParts/d")
            copied = 0
            if source_list and source_list.is_file():
                (etc / "sources.list").write_text(move_to_mirror(source_list.read_text()))
                copied += 1
            if source_parts and source_parts.is_dir():
                for path in list(source_parts.glob("*.list")) + list(source_parts.glob("*.sources")):
                    (etc / "parts" / path.name).write_text(move_to_mirror(path.read_text()))
                    copied += 1
            if copied == 0:
                self.skipTest("this machine has no APT entries")

            out = tmp / "state" / "sources.list.d"
            result = subprocess.run([sys.executable, str(SCRIPT), str(etc / "sources.list"), str(etc / "parts"), str(out)],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertGreater(int(result.stdout), 0)

            for sub in ("lists/partial", "cache/archives/partial"):
                (tmp / "state" / sub).mkdir(parents=True)
            uris = subprocess.run(
                ["apt-get", "-o", "Dir::Etc::SourceList=" + str(tmp / "state" / "none.list"),
                 "-o", "Dir::Etc::SourceParts=" + str(out),
                 "-o", "Dir::State::Lists=" + str(tmp / "state" / "lists"),
                 "-o", "Dir::Cache=" + str(tmp / "state" / "cache"), "--print-uris", "update"],
                capture_output=True, text=True, check=True).stdout
            fetched = re.findall(r"^'([^']+)'", uris, flags=re.MULTILINE)
            self.assertTrue(any("/source/Sources" in u for u in fetched), uris)
            self.assertFalse([u for u in fetched if not u.startswith(MIRROR + "/")], uris)
            self.assertFalse([u for u in fetched if "/binary-" in u or "/Packages" in u], uris)


if __name__ == "__main__":
    unittest.main()
