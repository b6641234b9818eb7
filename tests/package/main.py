"""Runs the package suite: builds.py makes the release and its rebuild once, then the tests of
the archives (test_packages), the Debian package (test_debian) and the release folder
(test_release) try them.

    main.py [--windows]

Without --windows the Windows package is not built.
"""

import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import builds  # noqa: E402

MODULES = ["test_packages", "test_debian", "test_release"]


def main():
    suite = unittest.defaultTestLoader.loadTestsFromNames(MODULES)
    builds.setup()
    try:
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        builds.teardown()
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
