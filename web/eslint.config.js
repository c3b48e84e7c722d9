// The interface's lint: ESLint's and typescript-eslint's recommended rules,
// the React hooks rules, and the dependency rule between folders:
//
//   bridge/, i18n/     the base: the one call path and the texts (i18n/
//                      stores the language choice through state/storage.ts)
//   shared/            pieces of several views      -> bridge/, i18n/ (and
//                      state/storage.ts for the lists' kept filters, the
//                      command catalogue state/records.ts and
//                      state/commands.ts for the commands they send)
//   state/             the typed shared state        -> shared/, bridge/, i18n/
//   every view folder  (orders/, settings/, ...)     -> shared/, state/, bridge/, i18n/
//   frame/, main.tsx   the composition               -> anything
//
// Views never import each other nor the frame: what two views share moves
// to shared/ or state/, and what one view shows of another the frame hands
// in. The rule is a list of what each folder may import, so a new view
// folder is held to it without being named here.
import js from "@eslint/js";
import react_hooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";

// The web view shows no native script dialog: confirmations, alerts and
// prompts go through the interface's own dialog (shared/commerce/dialogs.tsx),
// in the interface's language.
const NATIVE_DIALOG = "use useCommerceDialogs() (shared/commerce/dialogs.tsx): no native script dialog";
const NATIVE_DIALOG_RULES = {
  "no-restricted-globals": ["error", ...["confirm", "alert", "prompt"].map((name) => ({ name, message: NATIVE_DIALOG }))],
  "no-restricted-properties": [
    "error",
    ...["window", "globalThis", "self"].flatMap((object) =>
      ["confirm", "alert", "prompt"].map((property) => ({ object, property, message: NATIVE_DIALOG })),
    ),
  ],
};

// The folders a file may reach with a relative import, by the folder it sits in.
const BASE = ["bridge", "i18n"];
const MAY_IMPORT = {
  bridge: BASE,
  i18n: ["i18n", "state/storage"],
  shared: ["state/storage", "state/records", "state/commands", ...BASE],
  state: ["shared", ...BASE],
};
const VIEW_MAY_IMPORT = ["shared", "state", ...BASE];

// A relative import that climbs `depth` folders to the interface's root and
// then enters a folder outside `allowed` (or climbs out of the interface).
function leaving(depth, allowed, message) {
  const up = "\\.\\./".repeat(depth);
  return {
    regex: `^${up}(?!(${allowed.join("|")})(/|$))`,
    message,
  };
}

// The same rule for files directly in a folder and one folder further down.
function boundary(folder_glob, allowed, message, ignores = []) {
  return [1, 2].map((depth) => ({
    files: [`${folder_glob}/${"*/".repeat(depth - 1)}*.{ts,tsx}`],
    ignores,
    rules: {
      "no-restricted-imports": ["error", { patterns: [leaving(depth, allowed, message)] }],
    },
  }));
}

const LAYERED = Object.keys(MAY_IMPORT);

export default tseslint.config(
  { ignores: ["node_modules/**", "dist/**", "tests/**", "tools/**", "public/**"] },
  // A disable comment that silences nothing is an error: each names a rule that fires there.
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    plugins: { "react-hooks": react_hooks },
    rules: {
      ...react_hooks.configs.recommended.rules,
      // A leading underscore marks a parameter kept for its place in a
      // signature; a rest sibling is named to leave it out of the rest.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", ignoreRestSiblings: true }],
      ...NATIVE_DIALOG_RULES,
    },
  },
  ...LAYERED.flatMap((folder) =>
    boundary(folder, MAY_IMPORT[folder], `${folder}/ imports only ${MAY_IMPORT[folder].map((name) => `${name}/`).join(", ")}`),
  ),
  ...boundary("*", VIEW_MAY_IMPORT, "a view imports only shared/, state/, bridge/ and i18n/: never another view nor frame/", [
    "frame/**",
    ...LAYERED.map((folder) => `${folder}/**`),
  ]),
);
