// Rules of the sign-in and registration forms that need no rendering.

export const RECENT_EMAILS_LIMIT = 8;
export const PASSWORD_MIN_LOGIN = 6;
export const PASSWORD_MIN_REGISTER = 10;
export const PASSWORD_MAX = 72;

export function clean_email(email: string): string {
  return email.trim().toLowerCase();
}

// The e-mail at the head, its earlier occurrence removed, the first 8 kept.
export function remember_in_list(list: readonly string[], email: string): string[] {
  const cleaned = clean_email(email);
  if (cleaned === "") return [...list];
  return [cleaned, ...list.filter((entry) => entry !== cleaned)].slice(0, RECENT_EMAILS_LIMIT);
}

export function recent_from_reply(reply: unknown): string[] {
  return Array.isArray(reply) ? reply.filter((entry): entry is string => typeof entry === "string") : [];
}

export const email_code_input = (typed: string) => typed.replace(/\D/g, "").slice(0, 6);
export const sms_code_input = (typed: string) => typed.replace(/\D/g, "").slice(0, 10);

export function can_confirm(email_code: string, sms_code: string): boolean {
  return email_code.trim().length === 6 && sms_code.trim().length >= 4;
}

// The least password length of the mode, or null when the password fits.
export function password_shortfall(mode: "login" | "register", password: string): number | null {
  const min = mode === "register" ? PASSWORD_MIN_REGISTER : PASSWORD_MIN_LOGIN;
  return password.length < min ? min : null;
}
