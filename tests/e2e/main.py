"""Runs one group of an end-to-end suite against a built flogscan.

    python3 main.py --program PATH [--wrapper COMMAND] SUITE GROUP [TEST ...]

SUITE is posix or windows, the folder beside this file; GROUP names the module
test_GROUP.py in it. --wrapper is what the program runs under (for flogscan.exe, the Wine
loader: scripts/lib/wine). The exit status is 0 when the group passed, 1 when a case failed and 77
when every case was skipped (ctest counts that as skipped).
"""

import argparse
import importlib
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--wrapper", action="append", default=[])
    parser.add_argument("suite", choices=("posix", "windows"))
    parser.add_argument("group")
    parser.add_argument("tests", nargs="*", help="test names within the group")
    options = parser.parse_args()
    sys.path.insert(0, os.path.join(HERE, options.suite))
    sys.path.insert(0, HERE)
    import harness

    harness.PROGRAM = os.path.abspath(options.program)
    harness.WRAPPER[:] = options.wrapper
    harness.PLAIN_ENVIRONMENT = options.suite == "posix"
    if not os.path.isfile(harness.PROGRAM):
        print(f"no program at {harness.PROGRAM}", file=sys.stderr)
        return 1
    module = importlib.import_module("test_" + options.group)
    loader = unittest.TestLoader()
    if options.tests:
        suite = loader.loadTestsFromNames(options.tests, module)
    else:
        suite = loader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
