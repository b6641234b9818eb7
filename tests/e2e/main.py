"""Runs one group of the end-to-end tests against a built flogscan.

    python3 main.py --program PATH GROUP [TEST ...]

GROUP names the module test_GROUP.py beside this file. The exit status is 0 when the group
passed, 1 when a case failed and 77 when every case was skipped (ctest counts that as skipped).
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
    parser.add_argument("group")
    parser.add_argument("tests", nargs="*", help="test names within the group")
    options = parser.parse_args()
    sys.path.insert(0, HERE)
    sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
    import harness

    harness.PROGRAM = os.path.abspath(options.program)
    if not os.access(harness.PROGRAM, os.X_OK):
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
