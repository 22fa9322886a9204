#!/usr/bin/python3
"""scripts/check-layers on small trees: an include that climbs the layers
fails the check and is named, one that runs down or stays level passes.

Ends with one line: "N passed, M failed".
"""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check-layers"


def check(files: dict[str, str]) -> subprocess.CompletedProcess:
    """Runs the check on a tree that holds only `files` (path -> text)."""
    with tempfile.TemporaryDirectory(prefix="check-layers-") as folder:
        for path, text in files.items():
            target = Path(folder) / path
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(text)
        return subprocess.run([sys.executable, str(CHECK), folder],
                              capture_output=True, text=True, timeout=30)


def including(target: str) -> str:
    return f'#include <string>\n#include "{target}"\n'


class CheckLayersTest(unittest.TestCase):

    def test_includes_that_run_down_or_stay_level_pass(self):
        cases = [
            ("host/core/update/semver.cpp", "host/core/result.h"),
            ("host/core/app_context.h", "host/core/permissions/url.h"),
            ("host/core/files/atomic_file.h", "host/core/files/resolved_path.h"),
            ("host/core/permissions/permissions.cpp", "host/core/files/resolved_path.h"),
            ("host/core/update/update_install.cpp", "host/core/files/file_descriptor.h"),
            ("host/core/sql/sql_database.cpp", "host/core/json_args.h"),
            ("config/program_context.h", "host/core/permissions/permissions.h"),
            ("host/app.h", "host/core/result.h"),
            ("host/bridge/page_bridge.cpp", "host/bridge/main_thread.h"),
            ("host/application/app.cpp", "host/bridge/page_bridge.h"),
            ("host/tray/xembed_tray.h", "host/application/image.h"),
            ("host/services/tray_service.cpp", "host/tray/dbus_menu.h"),
            ("host/builder.cpp", "host/services/app_service.h"),
            ("config/program_context.h", "host/core/app_context.h"),
            ("shell/setup.cpp", "host/services/tray_service.h"),
            ("shell/main.cpp", "config/program_context.h"),
            ("host/services/sql_service.cpp", "sqlite3.h"),
        ]
        for source, target in cases:
            with self.subTest(f"{source} -> {target}"):
                done = check({source: including(target), target: ""})
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertEqual(done.stdout.splitlines()[-1], "1 passed, 0 failed")

    def test_an_include_that_climbs_fails_and_is_named(self):
        cases = [
            ("host/core/url.cpp", "host/app.h"),
            # Inside core, a group never includes one ranked above it, so
            # two groups cannot include each other.
            ("host/core/files/atomic_file.h", "host/core/permissions/resolved_path.h"),
            ("host/core/result.h", "host/core/files/file_descriptor.h"),
            ("host/core/permissions/url.h", "host/core/update/semver.h"),
            ("host/core/update/semver.h", "host/core/app_context.h"),
            ("host/app.h", "host/bridge/page_bridge.h"),
            ("host/bridge/page_bridge.cpp", "host/application/main_thread.h"),
            ("host/application/app.cpp", "host/services/event_service.h"),
            ("host/tray/xembed_tray.h", "host/services/tray_service.h"),
            ("host/services/window_service.cpp", "host/builder.cpp"),
            ("host/services/fs_service.cpp", "shell/settings/settings_file.h"),
            ("host/core/result.h", "config/program_context.h"),
            ("config/program_context.cpp", "host/app.h"),
            ("config/page_permissions.h", "shell/commands.h"),
        ]
        for source, target in cases:
            with self.subTest(f"{source} -> {target}"):
                done = check({source: including(target), target: ""})
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(f"{source} (", done.stdout)
                self.assertIn(f"includes {target} (", done.stdout)
                self.assertEqual(done.stdout.splitlines()[-1], "0 passed, 1 failed")

    def test_a_host_folder_of_no_layer_fails_until_the_order_names_it(self):
        done = check({"host/network/socket.cpp": including("host/core/result.h")})
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("host/network/socket.cpp: no layer holds its folder", done.stdout)

    def test_a_core_group_of_no_layer_fails_until_the_order_names_it(self):
        done = check({"host/core/network/socket.cpp": including("host/core/result.h")})
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("host/core/network/socket.cpp: no layer holds its folder", done.stdout)

    def test_two_core_groups_that_include_each_other_fail(self):
        done = check({
            "host/core/files/atomic_file.h": including("host/core/permissions/resolved_path.h"),
            "host/core/permissions/resolved_path.h": including("host/core/files/file_descriptor.h"),
            "host/core/files/file_descriptor.h": "",
        })
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("host/core/files/atomic_file.h (host/core/files) includes "
                      "host/core/permissions/resolved_path.h (host/core/permissions)", done.stdout)
        self.assertEqual(done.stdout.splitlines()[-1], "0 passed, 1 failed")

    def test_the_tree_itself_passes(self):
        done = subprocess.run([sys.executable, str(CHECK), str(ROOT)],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout)


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
