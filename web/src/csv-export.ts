// The history's export button. Writing the file comes with the save dialog
// and file services; until then a click does nothing.

export async function exportCsv(): Promise<void> {}

export function bindExportButton(): void {
  const button = document.getElementById("export-btn");
  if (!button) return;
  button.addEventListener("click", () => void exportCsv());
}
