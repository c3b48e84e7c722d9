// Texts of the integrations page and the account settings dialog.
export const integrations = {
  pl: {},
  en: {},
} as const;
