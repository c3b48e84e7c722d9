// The clock and timers that the frame's schedules run on (the session
// re-check, the update check, the periodic sync), injected so that tests
// drive them with a manual clock instead of waiting.

export interface Timers {
  now(): number;
  set_timeout(callback: () => void, ms: number): unknown;
  clear_timeout(handle: unknown): void;
  set_interval(callback: () => void, ms: number): unknown;
  clear_interval(handle: unknown): void;
}

export const browser_timers: Timers = {
  now: () => Date.now(),
  set_timeout: (callback, ms) => setTimeout(callback, ms),
  clear_timeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  set_interval: (callback, ms) => setInterval(callback, ms),
  clear_interval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
};
