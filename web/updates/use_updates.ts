// The update state of the frame: the policy check at sign-in and every
// 30 minutes, and the installation with its progress.
export interface UpdateInfo {
  currentVersion?: string;
  latestVersion?: string;
  minimumRequiredVersion?: string;
  downloadUrl?: string | null;
  updateAvailable?: boolean;
  updateRequired?: boolean;
}

export interface Updates {
  update: UpdateInfo | null;
  checking: boolean;
  installing: boolean;
  percent: number;
  install_error: string | null;
  check_for_update: () => Promise<void>;
  install: () => Promise<void>;
}

export function useUpdates(_signed_in: boolean): Updates {
  return {
    update: null,
    checking: false,
    installing: false,
    percent: 0,
    install_error: null,
    check_for_update: async () => {},
    install: async () => {},
  };
}
