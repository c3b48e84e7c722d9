import { beforeEach, describe, expect, it } from "vitest";
import { CLIENT_LOG_LIMIT, log_event, redact_report, reset_client_log_for_test, subscribe_client_log, type LogEntry } from "./client_log";

describe("client log", () => {
  let reports: { target: string; message: string; stack: string | null }[] = [];
  beforeEach(() => {
    reports = [];
    reset_client_log_for_test(
      () => new Date("2026-01-02T03:04:05.000Z"),
      async (record) => void reports.push(record),
    );
  });

  it("keeps the newest 500 and reports only ERROR entries", () => {
    let seen: LogEntry[] = [];
    const stop = subscribe_client_log((entries) => (seen = entries));
    for (let n = 0; n <= CLIENT_LOG_LIMIT; n += 1) log_event("INFO", "t", `entry ${n}`);
    expect(seen).toHaveLength(500);
    expect(seen[0].message).toBe("entry 1");
    log_event("WARN", "frontend.console", "careful");
    expect(reports).toEqual([]);
    const failure = new Error("boom");
    log_event("ERROR", "auth.google", failure, "i18n:err_server_generic");
    expect(reports).toHaveLength(1);
    expect(reports[0].target).toBe("auth.google");
    expect(reports[0].stack).toContain("boom");
    expect(seen.at(-1)).toMatchObject({ level: "ERROR", timestamp: "2026-01-02T03:04:05.000Z" });
    stop();
  });

  it("a failing report is swallowed", () => {
    reset_client_log_for_test(undefined, () => Promise.reject(new Error("down")));
    expect(() => log_event("ERROR", "x", "y")).not.toThrow();
  });

  it.each([
    ["login failed for jan.kowalski@example.pl", "login failed for [email]"],
    ['{"password":"hunter22","user":"a"}', '{"password":"[redacted]","user":"a"}'],
    ["Authorization: Bearer abc.def.ghi", "Authorization: Bearer [redacted]"],
    ["refresh_token=abc123&x=1", "refresh_token=[redacted]&x=1"],
    ["key 9f8e7d6c5b4a39281706f5e4d3c2b1a0 used", "key [redacted] used"],
    ["nothing secret here", "nothing secret here"],
  ])("redacts %j", (text, expected) => expect(redact_report(text)).toBe(expected));

  it("reports the redacted message", () => {
    log_event("ERROR", "auth", "failed for a@b.pl", '{"token":"x1"}');
    expect(reports[0].message).toBe('failed for [email] {"token":"[redacted]"}');
  });
});
