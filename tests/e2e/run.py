#!/usr/bin/python3
"""Runs every end-to-end test and ends with one line: "N passed, M failed".

    tests/e2e/run.py [test name ...]     e.g. test_tray or test_tray.TrayTest

Skipped tests count neither way; they are listed with their reasons before
the last line. The exit status is non-zero when any test failed.

Run it with /usr/bin/python3 (Debian's selenium and gi live there). The
program is build/tovali-mood-tracker, built with TOVALI_AUTOMATION=ON;
TOVALI_BUILD_DIR names another build folder, and TOVALI_E2E_KEEP=1 keeps each
test's folder (/tmp/tovali-e2e-*: logs, home, settings) for a look afterwards.
Screenshots go to build/e2e-screenshots/.
"""
import faulthandler
import sys
import unittest
import warnings
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

# A hung suite still ends (without the count line, which the caller reads as
# a failure) well inside CI's time.
SUITE_LIMIT = 20 * 60


class OutcomeResult(unittest.TextTestResult):
    """One outcome per test: a test with a failing subtest has failed."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.outcomes: dict[str, str] = {}
        self.skip_reasons: dict[str, str] = {}

    def _set(self, test, outcome):
        if self.outcomes.get(test.id()) != "failed":
            self.outcomes[test.id()] = outcome

    def addSuccess(self, test):
        super().addSuccess(test)
        self._set(test, "passed")

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._set(test, "failed")

    def addError(self, test, err):
        super().addError(test, err)
        self._set(test, "failed")

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self._set(test, "failed")

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self._set(test, "skipped")
        self.skip_reasons[test.id()] = reason

    def addExpectedFailure(self, test, err):
        super().addExpectedFailure(test, err)
        self._set(test, "passed")

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self._set(test, "failed")

    def stopTest(self, test):
        super().stopTest(test)
        # A test whose setUp failed in a class fixture may report no outcome.
        self.outcomes.setdefault(test.id(), "failed")


def main() -> int:
    warnings.simplefilter("ignore", ResourceWarning)
    warnings.simplefilter("ignore", ImportWarning)
    faulthandler.dump_traceback_later(SUITE_LIMIT, exit=True)
    loader = unittest.TestLoader()
    names = sys.argv[1:]
    suite = (
        loader.loadTestsFromNames(names)
        if names
        else loader.discover(str(HERE), pattern="test_*.py", top_level_dir=str(HERE))
    )
    runner = unittest.TextTestRunner(stream=sys.stdout, verbosity=2, resultclass=OutcomeResult)
    result = runner.run(suite)

    # Tests that could not even be loaded count as failures.
    failed = [t for t, o in result.outcomes.items() if o == "failed"]
    passed = [t for t, o in result.outcomes.items() if o == "passed"]
    if result.skip_reasons:
        print(f"\n{len(result.skip_reasons)} skipped:")
        for test, reason in sorted(result.skip_reasons.items()):
            print(f"  {test}: {reason}")
    if failed:
        print(f"\nfailed: {', '.join(sorted(failed))}")
    print(f"{len(passed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
