"""The engine benchmark's scripts run: one short round with small histories
prints a full table. Its figures are not checked; timing is for bench/."""
import subprocess
import unittest

from harness import BUILD, PROGRAM, ROOT

BENCH = ROOT / "bench" / "engine" / "run"
FIGURES = 39  # rows of the table


class EngineBenchSmokeTest(unittest.TestCase):
    def test_smoke_round_prints_every_figure(self):
        for binary in (PROGRAM, BUILD / "bare-engine"):
            if not binary.exists():
                self.fail(f"{binary} is not built (make build)")
        result = subprocess.run(
            [str(BENCH), "--smoke"],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=300,
        )
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        lines = result.stdout.splitlines()
        self.assertTrue(
            lines and lines[0].startswith("Program against the bare engine"), result.stdout
        )
        rows = [line.split(" | ") for line in lines[3:] if " | " in line]
        self.assertEqual(len(rows), FIGURES, result.stdout)
        # Every figure was measured for the program.
        for figure, ours, *_ in rows:
            self.assertNotEqual(
                ours.strip(), "—", f"no figure for {figure.strip()}\n{result.stdout}"
            )


if __name__ == "__main__":
    unittest.main()
