#!/usr/bin/python3
"""The counting of scripts/run-tests, run on small stand-in suites: a suite
whose file is missing fails the run instead of vanishing from it.

Ends with one line: "N passed, M failed".
"""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
HELPERS = ROOT / "scripts" / "suite-counts.sh"


def run_helper(folder: Path, call: str) -> tuple[str, str]:
    """Runs one helper call as run-tests does; answers its output and the suite's count."""
    results = folder / "results"
    results.mkdir(exist_ok=True)
    script = f'results={results}; source {HELPERS}; {call}'
    done = subprocess.run(["bash", "-c", script], cwd=folder, capture_output=True, text=True, timeout=30)
    count = results / "demo.count"
    return done.stdout, count.read_text().strip() if count.exists() else ""


class SuiteCountsTest(unittest.TestCase):

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="suite-counts-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.folder)])

    def suite(self, text: str, status: int = 0) -> Path:
        path = self.folder / "suite.sh"
        path.write_text(f"echo '{text}'\nexit {status}\n")
        return path

    def test_a_missing_suite_file_counts_as_a_failure(self):
        output, count = run_helper(self.folder, "run_file_suite demo missing/suite.py bash missing/suite.py")
        self.assertEqual(count, "0 1")
        self.assertIn("missing/suite.py is missing", output)

    def test_a_present_suite_counts_its_last_line(self):
        cases = [
            ("passes", "3 passed, 0 failed", 0, "3 0"),
            ("reports failures", "2 passed, 1 failed", 1, "2 1"),
            ("fails with no failure counted", "4 passed, 0 failed", 2, "4 1"),
            ("ends without a count line", "crashed", 0, "0 1"),
        ]
        for name, last_line, status, expected in cases:
            with self.subTest(name):
                suite = self.suite(last_line, status)
                _, count = run_helper(self.folder, f"run_file_suite demo {suite} bash {suite}")
                self.assertEqual(count, expected)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
