// The update state the frame holds (the policy check at sign-in and every
// 30 minutes, the installation with its progress) and hands to the settings
// view and the update-required screen.
import type { Note } from "../shared/notes";

// The reply of `check_update`.
export interface UpdateInfo {
  currentVersion?: string;
  latestVersion?: string;
  minimumRequiredVersion?: string;
  downloadUrl?: string | null;
  updateAvailable?: boolean;
  updateRequired?: boolean;
}

export interface InstallProgress {
  downloaded: number;
  total: number; // 0 when unknown
  percent: number; // 0 to 100
}

export interface Updates {
  update: UpdateInfo | null;
  checking: boolean;
  installing: boolean;
  percent: number;
  install_error: Note | null;
  // The frame's check; fails with the check's failure (the settings view shows it).
  check_for_update: () => Promise<void>;
  // The update-required screen's install button.
  install: () => Promise<void>;
  // The installer itself, for the settings view's own install state.
  install_update: (on_progress: (progress: InstallProgress) => void) => Promise<"installed" | "none">;
}
