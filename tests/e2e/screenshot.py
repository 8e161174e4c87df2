"""Takes the README's picture of the app's window: the app started by the test harness, on a
virtual display with a JACK server of its own, at its default settings.

    /usr/bin/python3 tests/e2e/screenshot.py --app build/Tarnwick_artefacts/Release/Standalone/TARNWICK \\
        --out docs/tarnwick-window.png
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    artefacts = tempfile.mkdtemp(prefix="tarnwick-screenshot-")
    session = harness.Session(os.path.abspath(args.app), artefacts)
    try:
        session.write_jack_settings()
        window = session.launch()
        shot = session.screenshot("window.png", window)
        # Stripped of the time stamps ImageMagick writes, so an unchanged window gives the same file.
        harness.run("convert", shot, "-strip", "-define", "png:exclude-chunks=date,time", os.path.abspath(args.out))
    finally:
        session.close()
        shutil.rmtree(artefacts, ignore_errors=True)
    print(args.out)


if __name__ == "__main__":
    main()
