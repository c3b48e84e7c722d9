// For component tests: the application answered from a table, one entry per
// command, as a value or as a function of the arguments (which may be
// async); a `Failure` given or returned fails the call with its text, and a
// command without an entry fails as the router does. Replies the list of
// calls, in order, which grows as the test goes.
import { set_transport_for_test } from "./transport";

export class Failure {
  constructor(readonly text: string) {}
}

export type Reply = unknown | ((args: Record<string, unknown>) => unknown);

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export function fake_application(replies: Record<string, Reply>): Call[] {
  const calls: Call[] = [];
  set_transport_for_test({
    kind: "http",
    async invoke(command, args) {
      calls.push({ command, args: args as Record<string, unknown> });
      if (!(command in replies)) throw `Command ${command} not found`;
      const reply = replies[command];
      const value =
        typeof reply === "function" ? await (reply as (a: Record<string, unknown>) => unknown)(args as Record<string, unknown>) : reply;
      if (value instanceof Failure) throw value.text;
      return value ?? null;
    },
  });
  return calls;
}
