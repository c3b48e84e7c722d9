// Texts of updates (the update-required screen; the settings card has its own).
export const updates = {
  pl: {},
  en: {},
} as const;
