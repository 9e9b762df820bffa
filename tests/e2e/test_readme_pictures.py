"""The README's pictures are what scripts/screenshots.sh makes now from
today's samples: the title screen, a page of the rules and the first page of
the character sheet as a PDF. Made again into a folder of its own, each must
be the one in docs/images, byte for byte; after a change to a sample sheet
or a screen, run scripts/screenshots.sh and commit what it makes."""

import os
import shutil
import subprocess
import tempfile
import unittest

from fixtures import DataDir, print_env, thornkeeper

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
IMAGES = os.path.join(ROOT, "docs", "images")
PICTURES = ("title.png", "sheet-page.png", "pdf-page.png")


def stale_pictures(build):
    """The pictures in docs/images that differ from what the script makes
    from `build` (its program and its sample/ folder)."""
    out = tempfile.mkdtemp(prefix="tk-pictures-")
    try:
        made = subprocess.run(["bash", os.path.join(ROOT, "scripts", "screenshots.sh"), build, out],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              env=print_env(), timeout=120)
        if made.returncode != 0:
            raise AssertionError(f"screenshots.sh failed:\n{made.stdout}{made.stderr}")
        stale = []
        for name in PICTURES:
            with open(os.path.join(out, name), "rb") as new, \
                    open(os.path.join(IMAGES, name), "rb") as kept:
                if new.read() != kept.read():
                    stale.append(name)
        return stale
    finally:
        shutil.rmtree(out, ignore_errors=True)


class ReadmePicturesTest(unittest.TestCase):

    def test_the_pictures_are_what_the_script_makes_now(self):
        build = os.path.dirname(os.path.realpath(thornkeeper()))
        self.assertEqual(stale_pictures(build), [],
                         "made anew, these differ: run scripts/screenshots.sh and commit them")

    def test_a_changed_sample_sheet_makes_its_picture_stale(self):
        # A build whose character sheet has one line changed: the PDF
        # picture no longer matches, the screens of the rules still do.
        build = tempfile.mkdtemp(prefix="tk-changed-build-")
        self.addCleanup(shutil.rmtree, build, True)
        real = os.path.dirname(os.path.realpath(thornkeeper()))
        for program in ("thornkeeper", "thornkeeper-print"):
            os.symlink(os.path.join(real, program), os.path.join(build, program))
        shutil.copytree(os.path.join(real, "sample"), os.path.join(build, "sample"))
        with open(os.path.join(ROOT, "data", "character.txt"), encoding="utf-8") as f:
            lines = f.read().split("\n")
        at = next(i for i, line in enumerate(lines) if "NAME" in line)
        lines[at] = lines[at].replace("NAME", "MANE", 1)
        changed = DataDir.made_for(self, {"character": "\n".join(lines)}, instructions=False)
        shutil.copy(changed.file("TKSUPT2"), os.path.join(build, "sample", "TKSUPT2"))
        self.assertEqual(stale_pictures(build), ["pdf-page.png"])


if __name__ == "__main__":
    unittest.main()
