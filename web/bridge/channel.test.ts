import { describe, expect, it } from "vitest";
import { Channel, deliver_to_channel } from "./channel";

describe("Channel", () => {
  it("delivers in index order, holding later messages back, and unregisters after the end", () => {
    const seen: string[] = [];
    const channel = new Channel<string>((message) => seen.push(message));
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);
    deliver_to_channel(channel.id, { index: 1, message: "b" });
    deliver_to_channel(channel.id, { index: 3, end: true });
    expect(seen).toEqual([]);
    deliver_to_channel(channel.id, { index: 0, message: "a" });
    expect(seen).toEqual(["a", "b"]);
    expect(channel.registered).toBe(true);
    deliver_to_channel(channel.id, { index: 3, message: "d" });
    deliver_to_channel(channel.id, { index: 2, message: "c" });
    expect(seen).toEqual(["a", "b", "c", "d"]);
    expect(channel.registered).toBe(false);
    expect(deliver_to_channel(channel.id, { index: 4, message: "late" })).toBe(false);
  });
});
