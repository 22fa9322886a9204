"""The CSV export as a user meets it: the export button, GTK's save dialog
driven with the keyboard, and the file's bytes on disk."""
import datetime
import os
import threading
import unittest

from harness import SCREENSHOTS, DesktopTest, holds_for, key, read_rows, wait_until

DIALOG_TITLE = "Save File"
BOM = b"\xef\xbb\xbf"


class ExportTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.program = self.start_with_open_database()
        self.db = self.settings_file("moods.db")
        self.today = datetime.date.today().isoformat()
        self.home = self.desktop.home

    def log(self, label: str, mood: int) -> None:
        self.program.click(key(label))
        wait_until(
            lambda: read_rows(self.db, "SELECT mood FROM mood_entries") == [(mood,)],
            10,
            f"today's entry to be {label}",
        )

    def open_dialog(self) -> int:
        self.program.click("#export-btn")
        dialog = self.desktop.window(DIALOG_TITLE)
        wait_until(
            lambda: self.desktop.active_window() == dialog, 10, "the save dialog to have the focus"
        )
        return dialog

    def type_name(self, name: str) -> None:
        # The name field holds the suggested name; the typed one replaces it.
        self.desktop.key("ctrl+a")
        self.desktop.type_text(name)
        self.desktop.key("Return")

    def csv_files(self) -> list[str]:
        """The files in the home folder, where the dialog opens (the settings live deeper)."""
        return sorted(p.name for p in self.home.iterdir() if p.is_file())

    def test_a_typed_name_gets_csv_and_a_second_export_asks_before_replacing(self):
        self.log("Good", 4)
        dialog = self.open_dialog()
        self.type_name("moods")
        target = self.home / "moods.csv"
        first = BOM + f'Date,Mood,Notes\n{self.today},4. Good,""'.encode()
        wait_until(
            lambda: target.exists() and target.read_bytes() == first, 10, "the exported file"
        )
        wait_until(lambda: not self.desktop.is_viewable(dialog), 10, "the dialog to close")
        self.assertEqual(self.csv_files(), ["moods.csv"], "nothing written under the bare name")

        self.log("Bad", 2)
        dialog = self.open_dialog()
        self.type_name("moods")
        # GTK asks about moods.csv, the file that will be written: a window
        # of its own takes the focus from the save dialog.
        question = wait_until(
            lambda: (w := self.desktop.active_window()) not in (None, dialog) and w,
            10,
            "the question whether to replace moods.csv",
        )
        # GTK draws its dialogs itself, so the screen's own pixels show them.
        self.desktop.screenshot(SCREENSHOTS / "export-replace-question.png")
        self.assertEqual(target.read_bytes(), first, "nothing written before the answer")
        self.desktop.key("alt+r")  # "Replace"
        second = BOM + f'Date,Mood,Notes\n{self.today},2. Bad,""'.encode()
        wait_until(lambda: target.read_bytes() == second, 10, "the replaced file")
        self.assertFalse(self.desktop.is_viewable(question))
        self.assertEqual(self.csv_files(), ["moods.csv"])

    def test_cancel_writes_nothing(self):
        self.log("Okay", 3)
        dialog = self.open_dialog()
        self.desktop.key("Escape")
        wait_until(lambda: not self.desktop.is_viewable(dialog), 10, "the dialog to close")
        self.assertEqual(self.csv_files(), [])
        # The page is still there and can export again.
        self.open_dialog()

    def test_an_empty_database_opens_no_dialog(self):
        self.program.click("#export-btn")
        self.assertTrue(
            holds_for(lambda: not self.desktop.windows(DIALOG_TITLE), 3),
            "a save dialog opened with nothing to export",
        )
        self.log("Excellent", 5)
        self.open_dialog()


class PageWriteTest(DesktopTest):
    """The file write the export uses, called from the page as the export
    calls it, at the edges a save dialog can reach."""

    def setUp(self):
        super().setUp()
        self.program = self.start_driven()
        self.program.wait_for_keypad()
        self.home = self.desktop.home

    def write(self, path, text: str) -> dict:
        return self.program.service("fs.write_text_file", {"path": str(path), "contents": text})

    def test_any_valid_name_is_written_and_a_read_only_file_is_kept(self):
        def name(size: int) -> str:
            return "n" * (size - 4) + ".csv"

        kept = self.home / "kept.csv"
        kept.write_text("old")
        kept.chmod(0o444)
        cases = [
            (self.home / name(250), {"ok": None}),
            (self.home / name(255), {"ok": None}),
            (
                self.home / name(256),
                {"error": f"failed to write {self.home / name(256)}: File name too long"},
            ),
            (kept, {"error": f"failed to write {kept}: Permission denied"}),
        ]
        for path, answer in cases:
            with self.subTest(len(path.name)):
                self.assertEqual(self.write(path, "a,b"), answer)
        self.assertEqual((self.home / name(250)).read_text(), "a,b")
        self.assertEqual((self.home / name(255)).read_text(), "a,b")
        self.assertEqual(kept.read_text(), "old")
        files = sorted(p.name for p in self.home.iterdir() if p.is_file())
        self.assertEqual(
            files, sorted([name(250), name(255), "kept.csv"]), "a temporary file was left"
        )

    def test_a_folder_swapped_for_a_link_never_leads_a_write_out_of_home(self):
        exports = self.home / "exports"
        aside = self.home / "exports-aside"
        outside = self.desktop.folder / "outside"
        exports.mkdir()
        outside.mkdir()
        stop = threading.Event()

        def swap():
            for _ in range(10_000_000):
                if stop.is_set():
                    return
                os.rename(exports, aside)
                os.symlink(outside, exports)
                os.unlink(exports)
                os.rename(aside, exports)

        swapper = threading.Thread(target=swap)
        swapper.start()
        try:
            answers = [self.write(exports / "moods.csv", f"moods {i}") for i in range(150)]
        finally:
            stop.set()
            swapper.join()
        print(
            f"{answers.count({'ok': None})} of 150 page writes went through while the folder was swapped"
        )

        self.assertEqual(list(outside.iterdir()), [], "written outside home")
        self.assertEqual(self.write(exports / "moods.csv", "last"), {"ok": None})
        self.assertEqual(
            [p.name for p in exports.iterdir()], ["moods.csv"], "a temporary file was left"
        )
        self.assertEqual((exports / "moods.csv").read_text(), "last")


if __name__ == "__main__":
    unittest.main()
