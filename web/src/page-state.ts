// The keypad page's own state, one set per window. The database handle and
// its ready promise live with the mood store.

export type ViewMode = "list" | "grid";

/** A note typed in the editor but not yet handed to the store. */
export interface PendingNote {
  entryId: number;
  value: string;
}

export const pageState: {
  /** Whether a key press plays a click; follows the tray's Sound switch. */
  soundEnabled: boolean;
  viewMode: ViewMode;
  /** True while the update banner is shown and the window is 36 px taller. */
  bannerShown: boolean;
  pendingNote: PendingNote | null;
} = {
  soundEnabled: false,
  viewMode: "list",
  bannerShown: false,
  pendingNote: null,
};
