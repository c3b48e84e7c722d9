// @vitest-environment node
// The lint holds every folder to the interface's own dialog: a native script
// dialog, however it is reached, is an error.
import { ESLint } from "eslint";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const root = fileURLToPath(new URL("../..", import.meta.url));
const eslint = new ESLint({ cwd: root });
// Loading the lint's configuration and parser takes seconds on a busy machine.
const LINT_LIMIT_MS = 60_000;

async function restricted(code: string, file: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: `${root}${file}` });
  return result.messages.map((message) => message.ruleId ?? "");
}

describe("native script dialogs", () => {
  it.each([
    ["window.confirm", 'export const ok = () => window.confirm("Na pewno?");\n'],
    ["a bare alert", 'export const tell = () => alert("Gotowe");\n'],
    ["globalThis.prompt", 'export const ask = () => globalThis.prompt("Powód");\n'],
  ])(
    "%s is refused",
    async (_name, code) => {
      for (const file of ["orders/probe.tsx", "shared/probe.ts"]) {
        expect(await restricted(code, file), file).toEqual(
          expect.arrayContaining([expect.stringMatching(/^no-restricted-(globals|properties)$/)]),
        );
      }
    },
    LINT_LIMIT_MS,
  );

  it(
    "the interface's own dialog passes",
    async () => {
      expect(
        await restricted(
          'export const ok = (dialogs: { confirm(text: string): Promise<boolean> }) => dialogs.confirm("x");\n',
          "orders/probe.ts",
        ),
      ).toEqual([]);
    },
    LINT_LIMIT_MS,
  );
});
