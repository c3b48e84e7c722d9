// Texts of the order synchronisation run, its progress and summary.
export const sync = {
  pl: {},
  en: {},
} as const;
