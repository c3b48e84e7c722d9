// The rich-text editor of one piece of description HTML: an editable
// surface with a toolbar (paragraph style, undo, redo, bold, lists, clear
// formatting), its own history of sanitised snapshots, sanitised paste, the
// block markers ("#", "##", "*", "-", "1." and a space) and the shortcuts.
// What it shows and reports is always the sanitised HTML; the surface is
// filled from inertly parsed nodes, never by assigning HTML to it.
import { useCallback, useEffect, useRef, useState } from "react";
import { useLanguage } from "../../i18n/language";
import {
  DescriptionHistory,
  EMPTY_DESCRIPTION,
  description_nodes,
  escape_html,
  pasted_html,
  plain_text,
  sanitize_description,
} from "./description_html";

type Block = "p" | "h1" | "h2";
const MARKERS: Record<string, "h1" | "h2" | "ol" | "ul"> = { "#": "h1", "##": "h2", "*": "ul", "-": "ul", "1.": "ol" };

function surface_html(surface: HTMLElement): string {
  return sanitize_description(surface.innerHTML) || EMPTY_DESCRIPTION;
}

function fill(surface: HTMLElement, html: string): void {
  surface.replaceChildren(...description_nodes(html || EMPTY_DESCRIPTION, surface.ownerDocument));
}

function caret_block(surface: HTMLElement): Element | null {
  const selection = surface.ownerDocument.getSelection();
  let node: Node | null = selection && selection.rangeCount > 0 ? selection.anchorNode : null;
  while (node && node !== surface) {
    if (node.nodeType === Node.ELEMENT_NODE && ["h1", "h2", "p", "li"].includes((node as Element).localName)) return node as Element;
    node = node.parentNode;
  }
  return null;
}

// The browser's editing commands are the engine's own; the sanitiser brings
// every result back into the allowed tags.
function exec(command: string, value?: string): void {
  document.execCommand(command, false, value);
}

export function RichTextEditor({ value, on_change }: { value: string; on_change: (html: string) => void }) {
  const { t } = useLanguage();
  const surface = useRef<HTMLDivElement>(null);
  const shown = useRef<string | null>(null);
  const history = useRef(new DescriptionHistory());
  const baseline = useRef<string | null>(null);
  const [state, set_state] = useState<{ block: Block; bold: boolean; ul: boolean; ol: boolean }>({
    block: "p",
    bold: false,
    ul: false,
    ol: false,
  });
  const [, set_version] = useState(0);

  useEffect(() => {
    const element = surface.current;
    if (!element || element.ownerDocument.activeElement === element) return;
    const clean = sanitize_description(value) || EMPTY_DESCRIPTION;
    if (shown.current !== clean) {
      fill(element, clean);
      shown.current = clean;
    }
  }, [value]);

  const report = useCallback(
    (write_back: boolean) => {
      const element = surface.current;
      if (!element) return;
      const html = surface_html(element);
      if (write_back) fill(element, html);
      shown.current = html;
      on_change(html);
      set_version((version) => version + 1);
    },
    [on_change],
  );

  const snapshot = () => {
    if (surface.current) history.current.add(surface_html(surface.current));
    baseline.current = null;
  };

  const read_state = () => {
    const element = surface.current;
    if (!element) return;
    const block = caret_block(element);
    const list = block?.localName === "li" ? block.parentElement?.localName : null;
    set_state({
      block: block?.localName === "h1" || block?.localName === "h2" ? (block.localName as Block) : "p",
      bold: document.queryCommandState?.("bold") ?? false,
      ul: list === "ul",
      ol: list === "ol",
    });
  };

  const command = (name: string, argument?: string) => {
    surface.current?.focus();
    snapshot();
    exec(name, argument);
    report(true);
    read_state();
  };

  const restore = (html: string | null) => {
    const element = surface.current;
    if (html === null || !element) return;
    fill(element, html);
    shown.current = sanitize_description(html) || EMPTY_DESCRIPTION;
    on_change(shown.current);
    set_version((version) => version + 1);
  };
  const undo = () => surface.current && restore(history.current.undo(surface_html(surface.current)));
  const redo = () => surface.current && restore(history.current.redo(surface_html(surface.current)));

  const clear = () => {
    const element = surface.current;
    if (!element) return;
    snapshot();
    const selection = document.getSelection();
    if (selection && selection.rangeCount > 0 && !selection.isCollapsed && element.contains(selection.anchorNode)) {
      exec("removeFormat");
      report(true);
    } else {
      const text = plain_text(surface_html(element));
      fill(element, text === "" ? EMPTY_DESCRIPTION : `<p>${escape_html(text)}</p>`);
      report(false);
    }
  };

  const hold = (action: () => void) => (event: React.MouseEvent) => {
    event.preventDefault();
    action();
  };

  const tool = (label: string, text: string, action: () => void, active = false, disabled = false) => (
    <button
      type="button"
      className={`btn btn-ghost btn-icon ofr-rt-tool${active ? " active" : ""}`}
      title={label}
      aria-label={label}
      aria-pressed={active}
      disabled={disabled}
      onMouseDown={hold(action)}
    >
      {text}
    </button>
  );

  return (
    <div className="ofr-rt">
      <div className="ofr-rt-toolbar" role="toolbar" aria-label={t("offer_description_toolbar")}>
        <select
          aria-label={t("offer_description_block_format")}
          value={state.block}
          onChange={(event) => command("formatBlock", event.target.value)}
        >
          <option value="p">{t("offer_description_paragraph")}</option>
          <option value="h1">H1</option>
          <option value="h2">H2</option>
        </select>
        {tool(t("offer_description_undo"), "↶", undo, false, history.current.undo_list.length === 0)}
        {tool(t("offer_description_redo"), "↷", redo, false, history.current.redo_list.length === 0)}
        {tool(t("offer_description_bold"), "B", () => command("bold"), state.bold)}
        {tool(t("offer_description_bulleted_list"), "•", () => command("insertUnorderedList"), state.ul)}
        {tool(t("offer_description_numbered_list"), "1.", () => command("insertOrderedList"), state.ol)}
        {tool(t("offer_description_clear"), "⌫", clear)}
      </div>
      <div
        ref={surface}
        className="ofr-rt-surface"
        contentEditable
        suppressContentEditableWarning
        role="textbox"
        aria-multiline="true"
        aria-label={t("offer_field_description")}
        data-rich-text=""
        onInput={() => {
          const element = surface.current;
          if (!element) return;
          const html = surface_html(element);
          if (baseline.current === null) {
            history.current.add(shown.current ?? html);
            baseline.current = shown.current ?? html;
          } else if (Math.abs(plain_text(html).length - plain_text(baseline.current).length) >= 80) {
            baseline.current = null;
          }
          shown.current = html;
          on_change(html);
        }}
        onBlur={() => report(true)}
        onKeyUp={read_state}
        onMouseUp={read_state}
        onSelect={read_state}
        onPaste={(event) => {
          event.preventDefault();
          snapshot();
          const data = event.clipboardData;
          const html = pasted_html(data.types.includes("text/html") ? data.getData("text/html") : null, data.getData("text/plain"));
          exec("insertHTML", html);
          report(true);
        }}
        onKeyDown={(event) => {
          const key = event.key.toLowerCase();
          if ((event.ctrlKey || event.metaKey) && key === "z") {
            event.preventDefault();
            if (event.shiftKey) redo();
            else undo();
          } else if ((event.ctrlKey || event.metaKey) && key === "y") {
            event.preventDefault();
            redo();
          } else if ((event.ctrlKey || event.metaKey) && key === "b") {
            event.preventDefault();
            command("bold");
          } else if (event.key === " " && surface.current) {
            const block = caret_block(surface.current);
            const marker = (block?.textContent ?? "").replace(/\u00a0/g, " ").trim();
            const target = MARKERS[marker];
            if (!block || !target) return;
            event.preventDefault();
            snapshot();
            block.textContent = "";
            const range = document.createRange();
            range.setStart(block, 0);
            range.collapse(true);
            const selection = document.getSelection();
            selection?.removeAllRanges();
            selection?.addRange(range);
            if (target === "ul") exec("insertUnorderedList");
            else if (target === "ol") exec("insertOrderedList");
            else exec("formatBlock", target);
            report(false);
            read_state();
          }
        }}
      />
    </div>
  );
}
