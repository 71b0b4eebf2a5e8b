#!/usr/bin/env python3
"""Tests of wine_session.py that need no Wine: a run ends with its program,
and the emulator command gives the prefix and the wineserver."""

import os
import signal
import tempfile
import time
import unittest
from pathlib import Path
from unittest import mock

from wine_session import Wine, run_waiting


class RunWaitingTest(unittest.TestCase):
    def test_ends_with_the_program_while_its_child_holds_the_output(self):
        # The child stands for Wine's services: it keeps the output open
        # for half a minute after the program has ended.
        started = time.monotonic()
        status, out, err = run_waiting(
            ["sh", "-c", "sleep 30 & echo $!; printf message >&2; exit 3"], timeout=20)
        elapsed = time.monotonic() - started
        os.kill(int(out), signal.SIGTERM)
        self.assertEqual((status, err), (3, b"message"))
        self.assertLess(elapsed, 20)


class WineTest(unittest.TestCase):
    def test_prefix_and_server_from_the_emulator(self):
        with tempfile.TemporaryDirectory() as scratch:
            loader = Path(scratch) / "wine64"
            server = Path(scratch) / "wineserver"
            loader.touch()
            server.touch()
            cases = [
                ("the emulator's prefix before the environment's",
                 ["env", "WINEDEBUG=-all", "WINEPREFIX=/p", str(loader)],
                 {"WINEPREFIX": "/q"}, "/p", str(server)),
                ("the environment's prefix", [str(loader)], {"WINEPREFIX": "/q"}, "/q",
                 str(server)),
                ("Wine's default prefix", [str(loader)], {"HOME": "/h"}, "/h/.wine",
                 str(server)),
                ("the environment's wineserver", ["env", "WINESERVER=/s", str(loader)],
                 {"HOME": "/h"}, "/h/.wine", "/s"),
            ]
            for what, emulator, environment, prefix, wineserver in cases:
                with self.subTest(what), mock.patch.dict(os.environ, environment, clear=True):
                    wine = Wine(emulator)
                    self.assertEqual(wine.loader, [str(loader)])
                    self.assertEqual(wine.prefix, Path(prefix))
                    self.assertEqual(wine.server, wineserver)


if __name__ == "__main__":
    unittest.main()
