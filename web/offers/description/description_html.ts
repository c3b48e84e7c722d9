// The description HTML rules: the small tag set the marketplaces accept
// (h1, h2, p, ul, ol, li, b; strong read as b, div as p; every other element
// dropped with its content kept; no attribute ever kept), the plain-text
// measure and the sectioned description (sections of at most two TEXT or
// IMAGE items) with its flow items.
//
// The sanitiser parses with DOMParser, whose document is inert (no script
// runs, no image loads, no handler fires), and builds its result node by
// node in that document from text nodes and bare elements; HTML is never
// assigned to a live node.
const ALLOWED = new Set(["h1", "h2", "p", "ul", "ol", "li", "b"]);
const BLOCKS = new Set(["h1", "h2", "p", "ul", "ol"]);
const MAPPED: Record<string, string> = { strong: "b", div: "p" };

export const EMPTY_DESCRIPTION = "<p></p>";

const blank = (text: string | null) => (text ?? "").replace(/\u00a0/g, " ").trim() === "";

// `parent` is the tag the copies go into ("" at the top level): p, h1 and
// h2 stand only at the top level, lists at the top level or in an item, and
// an item only in a list; anywhere else such an element gives way to its
// children, so that the result reads back as the same tree.
function kept(tag: string, parent: string): boolean {
  if (!ALLOWED.has(tag)) return false;
  if (tag === "p" || tag === "h1" || tag === "h2") return parent === "";
  if (tag === "ul" || tag === "ol") return parent === "" || parent === "li";
  if (tag === "li") return parent === "ul" || parent === "ol";
  return parent !== "ul" && parent !== "ol";
}

function copy_children(from: Node, into: Node, parent: string, doc: Document): void {
  for (let child = from.firstChild; child; child = child.nextSibling) {
    if (child.nodeType === Node.TEXT_NODE) {
      if (parent === "ul" || parent === "ol") {
        if (!blank(child.textContent)) into.appendChild(doc.createTextNode(child.textContent ?? ""));
      } else into.appendChild(doc.createTextNode(child.textContent ?? ""));
    } else if (child.nodeType === Node.ELEMENT_NODE) {
      const name = (child as Element).localName.toLowerCase();
      const tag = MAPPED[name] ?? name;
      // The content of a template sits in its own fragment.
      const source = name === "template" ? ((child as HTMLTemplateElement).content ?? child) : child;
      if (kept(tag, parent)) {
        const element = doc.createElement(tag);
        copy_children(source, element, tag, doc);
        into.appendChild(element);
      } else {
        copy_children(source, into, parent, doc);
      }
    }
    // Comments and every other kind of node are dropped.
  }
}

export function sanitize_description(html: string): string {
  const doc = new DOMParser().parseFromString(`<!DOCTYPE html><html><body></body></html>`, "text/html");
  const parsed = new DOMParser().parseFromString(`<!DOCTYPE html><html><body>${html}</body></html>`, "text/html");
  const copied = doc.createElement("div");
  copy_children(parsed.body, copied, "", doc);

  const container = doc.createElement("div");
  let run: HTMLElement | null = null;
  for (let node = copied.firstChild; node;) {
    const next = node.nextSibling;
    const tag = node.nodeType === Node.ELEMENT_NODE ? (node as Element).localName : null;
    if (tag !== null && BLOCKS.has(tag)) {
      container.appendChild(node);
      run = null;
    } else if (node.nodeType === Node.TEXT_NODE && run === null && blank(node.textContent)) {
      // A blank top-level text between blocks is dropped.
    } else {
      if (run === null) {
        run = doc.createElement("p");
        container.appendChild(run);
      }
      run.appendChild(node);
    }
    node = next;
  }
  for (const element of [...container.querySelectorAll("h1, h2, li")]) if (blank(element.textContent)) element.remove();
  for (const list of [...container.querySelectorAll("ul, ol")]) if (!list.querySelector("li")) list.remove();
  for (const paragraph of [...container.querySelectorAll("p")])
    if (blank(paragraph.textContent) && !paragraph.querySelector("*")) paragraph.textContent = "";
  return container.innerHTML.trim();
}

export function escape_html(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

// The sanitised HTML with every tag as a space, whitespace collapsed;
// character references count as written.
export function plain_text(html: string): string {
  return sanitize_description(html)
    .replace(/<[^>]*>/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

export type FlowItem = { type: "TEXT"; content: string } | { type: "IMAGE"; url: string };
export interface Section {
  items: unknown[];
}

const as_object = (value: unknown): Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

export function read_flow_items(sections: unknown): FlowItem[] {
  const items: FlowItem[] = [];
  for (const raw of Array.isArray(sections) ? sections : []) {
    const section_items = as_object(raw).items;
    if (!Array.isArray(section_items) || section_items.length === 0) continue;
    for (const entry of section_items.slice(0, 2)) {
      const item = as_object(entry);
      if (item.type === "IMAGE") items.push({ type: "IMAGE", url: typeof item.url === "string" ? item.url : "" });
      else
        items.push({ type: "TEXT", content: typeof item.content === "string" && item.content !== "" ? item.content : EMPTY_DESCRIPTION });
    }
  }
  return items.length > 0 ? items : [{ type: "TEXT", content: EMPTY_DESCRIPTION }];
}

export function write_flow_items(items: readonly FlowItem[]): Section[] {
  const sections: Section[] = [];
  for (const item of items) {
    if (item.type === "IMAGE") {
      if (item.url.trim() !== "") sections.push({ items: [{ type: "IMAGE", url: item.url }] });
    } else {
      sections.push({ items: [{ type: "TEXT", content: sanitize_description(item.content) || EMPTY_DESCRIPTION }] });
    }
  }
  return sections.length > 0 ? sections : [{ items: [{ type: "TEXT", content: EMPTY_DESCRIPTION }] }];
}

export function has_content(sections: unknown): boolean {
  for (const raw of Array.isArray(sections) ? sections : []) {
    const items = as_object(raw).items;
    for (const entry of Array.isArray(items) ? items : []) {
      const item = as_object(entry);
      if (
        item.type === "IMAGE"
          ? typeof item.url === "string" && item.url.trim() !== ""
          : typeof item.content === "string" && plain_text(item.content) !== ""
      )
        return true;
    }
  }
  return false;
}

const EMPTY_SECTIONS = (): Section[] => [{ items: [{ type: "TEXT", content: EMPTY_DESCRIPTION }] }];

// Any stored description (a text, HTML or plain, or an object with sections).
export function read_any_description(value: unknown): Section[] {
  if (typeof value === "string") {
    if (value.trim() === "") return EMPTY_SECTIONS();
    if (/<[A-Za-z][\s\S]*>/.test(value)) {
      const clean = sanitize_description(value);
      return clean === "" ? EMPTY_SECTIONS() : [{ items: [{ type: "TEXT", content: clean }] }];
    }
    return [{ items: [{ type: "TEXT", content: `<p>${escape_html(value.trim())}</p>` }] }];
  }
  const sections = as_object(value).sections;
  if (Array.isArray(sections) && sections.length > 0) return sections.map((section) => as_object(section) as unknown as Section);
  return EMPTY_SECTIONS();
}

// The nodes of sanitised HTML for a live surface, parsed inertly and
// adopted node by node (the HTML is never assigned to the live node).
export function description_nodes(html: string, into: Document = document): Node[] {
  const parsed = new DOMParser().parseFromString(`<!DOCTYPE html><html><body>${sanitize_description(html)}</body></html>`, "text/html");
  return [...parsed.body.childNodes].map((node) => into.importNode(node, true));
}

// Pasted content: its HTML sanitised (else its plain text escaped in one
// paragraph); without HTML its text in paragraphs at blank lines.
export function pasted_html(html: string | null, text: string): string {
  if (html !== null && html.trim() !== "") {
    const clean = sanitize_description(html);
    if (clean !== "") return clean;
    const plain = text.trim();
    return plain === "" ? EMPTY_DESCRIPTION : `<p>${escape_html(plain)}</p>`;
  }
  const paragraphs = text
    .split(/(?:\r?\n){2,}/)
    .map((part) => part.trim())
    .filter((part) => part !== "")
    .map((part) => `<p>${escape_html(part).replace(/\r?\n/g, " ")}</p>`);
  return paragraphs.length > 0 ? paragraphs.join("") : EMPTY_DESCRIPTION;
}

export const HISTORY_LIMIT = 40;

// The rich-text editor's undo and redo lists of sanitised snapshots.
export class DescriptionHistory {
  undo_list: string[] = [];
  redo_list: string[] = [];

  add(snapshot: string): void {
    if (this.undo_list.at(-1) === snapshot) return;
    this.undo_list.push(snapshot);
    if (this.undo_list.length > HISTORY_LIMIT) this.undo_list.shift();
    this.redo_list = [];
  }

  undo(current: string): string | null {
    const last = this.undo_list.pop();
    if (last === undefined) return null;
    this.redo_list.unshift(current);
    return last;
  }

  redo(current: string): string | null {
    const next = this.redo_list.shift();
    if (next === undefined) return null;
    this.undo_list.push(current);
    return next;
  }
}
