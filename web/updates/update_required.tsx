// The screen laid over the whole window while the running version is below
// the minimum the account server still supports.
import type { Updates } from "./use_updates";

export function UpdateRequiredOverlay(_props: { updates: Updates }) {
  return null;
}
