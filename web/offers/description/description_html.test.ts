// @vitest-environment jsdom
// @ts-expect-error: the package ships no types; only its constructor is used here.
import { JSDOM } from "jsdom";
import { afterEach, describe, expect, it } from "vitest";
import {
  DescriptionHistory,
  description_nodes,
  has_content,
  pasted_html,
  plain_text,
  read_any_description,
  read_flow_items,
  sanitize_description,
  write_flow_items,
} from "./description_html";

// A live document that runs scripts and handlers, where each result is
// put (by the test, not the sanitiser) to see whether anything in it runs.
interface LiveWindow {
  __ran?: number;
  document: Document;
}
const live: { window: LiveWindow } = new JSDOM("<!DOCTYPE html><body></body>", { runScripts: "dangerously" });
const ran = () => live.window.__ran;
// The sanitiser's own document, too: nothing may run while it parses.
const own = window as unknown as { __ran?: number };

afterEach(() => {
  delete live.window.__ran;
  delete own.__ran;
  live.window.document.body.replaceChildren();
});

describe("description sanitiser", () => {
  it.each([
    ['<div>Ala <strong>ma</strong> <span style="color:red">kota</span></div>', "<p>Ala <b>ma</b> kota</p>"],
    ["tekst<ul></ul><h1> </h1><p></p>", "<p>tekst</p><p></p>"],
    ["<DIV class=x>Hello  <STRONG>world</STRONG></div>", "<p>Hello  <b>world</b></p>"],
    ['<h1 id="t">T</h1><UL><li>a</LI></ul><ol></ol>', "<h1>T</h1><ul><li>a</li></ul>"],
    ["<b>x</b> and <li>y</li>", "<p><b>x</b> and y</p>"],
    ["<b><div>x</div></b><ul> <b>y</b><li><ol><li>z</li></ol></li></ul>", "<p><b>x</b></p><ul>y<li><ol><li>z</li></ol></li></ul>"],
    ["<!-- note --><p>x</p>", "<p>x</p>"],
    ["a < b", "<p>a &lt; b</p>"],
    ["Tom &amp; Jerry", "<p>Tom &amp; Jerry</p>"],
    ["<p>   </p>", "<p></p>"],
  ])("%j becomes %j", (input, output) => {
    expect(sanitize_description(input)).toBe(output);
  });

  // The backend sanitiser's hostile cases and its generated pieces: the
  // result holds no script and no attribute, no script runs while
  // sanitising nor once the result is in a live document, and sanitising
  // it again changes nothing.
  const HOSTILE = [
    "<script>window.__ran=1</script>",
    "<img src=x onerror=window.__ran=1>",
    "<p>x <img src=x onerror=window.__ran=1 ",
    "<b>x</b> <img src=x onerror=window.__ran=1 <i",
    '<a href="javascript:window.__ran=1">a > b</a><!-- c --><script>window.__ran=1</script>',
    "<svg onload=window.__ran=1><p>x</p></svg>",
    '<p title="a>b" onclick="window.__ran=1">x</p>',
    '<iframe srcdoc="<script>parent.__ran=1</script>"></iframe>',
    "<math><mtext><table><mglyph><style><img src=x onerror=window.__ran=1>",
    '<noscript><p title="</noscript><img src=x onerror=window.__ran=1>">',
    "<template><script>window.__ran=1</script><b onmouseover=x>t</b></template>",
    "<textarea><img src=x onerror=window.__ran=1></textarea>",
    "<object data=javascript:window.__ran=1>",
    '<meta http-equiv=refresh content="0;url=javascript:x">',
    "<base href=x><p\tclass=a>x",
    "<![CDATA[<script>window.__ran=1</script>]]>",
  ];
  const PIECES = [
    "<",
    ">",
    "/",
    " ",
    "\t",
    "\r",
    "\n",
    '"',
    "'",
    "=",
    "&",
    "&lt;",
    "&gt;",
    "&#60;",
    "<!--",
    "-->",
    "<![CDATA[",
    "]]>",
    "<?",
    "?>",
    "script",
    "SCRIPT",
    "img",
    "svg",
    "a",
    "p",
    "b",
    "div",
    "strong",
    "iframe",
    "style",
    "src=x",
    "href=",
    "onerror=window.__ran=1",
    "onload=",
    "OnClick",
    "javascript:",
    "jav&#x09;ascript:",
    "x",
    "ą",
    "\u00a0",
    "\u2028",
    "<script>",
    "</script>",
    "<img ",
    "<a ",
    "<p ",
    "</",
    "<b",
    "<div ",
    "<!DOCTYPE html>",
    "<math>",
    "<textarea>",
    "<noscript>",
    "<base href=x>",
    "<object data=javascript:x>",
    "<template>",
  ];

  function findings(html: string): string[] {
    const found: string[] = [];
    const doc = live.window.document;
    const host = doc.createElement("div");
    doc.body.appendChild(host);
    host.innerHTML = html;
    for (const element of host.querySelectorAll("*")) {
      if (element.localName === "script") found.push("script");
      if (element.attributes.length > 0) found.push(`attribute on ${element.localName}`);
      if (!["h1", "h2", "p", "ul", "ol", "li", "b"].includes(element.localName)) found.push(`element ${element.localName}`);
    }
    host.remove();
    return found;
  }

  it.each(HOSTILE)("%j runs nothing and keeps no handler", (input) => {
    const output = sanitize_description(input);
    expect(findings(output)).toEqual([]);
    expect(sanitize_description(output)).toBe(output);
    expect(ran()).toBeUndefined();
    expect(own.__ran).toBeUndefined();
  });

  it("generated inputs, alone and joined to the previous result, parse harmless", () => {
    let seed = 27105;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    let previous = "";
    for (let run = 0; run < 600; run += 1) {
      let input = "";
      const count = random(25);
      for (let i = 0; i < count; i += 1) input += PIECES[random(PIECES.length)];
      const output = sanitize_description(input);
      expect(findings(output), input).toEqual([]);
      expect(findings(previous + output), previous + output).toEqual([]);
      expect(sanitize_description(output), input).toBe(output);
      previous = output;
    }
    expect(ran()).toBeUndefined();
    expect(own.__ran).toBeUndefined();
  }, 30_000);

  it("a live handler in the test's own document would have run (the check can fail)", () => {
    const doc = live.window.document;
    const host = doc.createElement("div");
    doc.body.appendChild(host);
    const script = doc.createElement("script");
    script.textContent = "window.__ran = 1";
    host.appendChild(script);
    expect(ran()).toBe(1);
  });
});

describe("plain text and flow items", () => {
  it("counts character references as written", () => {
    expect(plain_text("<p>Tom &amp; <b>Jerry</b></p>")).toBe("Tom &amp; Jerry");
  });

  it("reads a section of a text and an image as two items and writes two sections", () => {
    const sections = [
      {
        items: [
          { type: "TEXT", content: "<p>a</p>" },
          { type: "IMAGE", url: "https://img/1.jpg" },
        ],
      },
    ];
    const items = read_flow_items(sections);
    expect(items).toEqual([
      { type: "TEXT", content: "<p>a</p>" },
      { type: "IMAGE", url: "https://img/1.jpg" },
    ]);
    expect(write_flow_items(items)).toEqual([
      { items: [{ type: "TEXT", content: "<p>a</p>" }] },
      { items: [{ type: "IMAGE", url: "https://img/1.jpg" }] },
    ]);
  });

  it("drops image items without an address and keeps one empty text when nothing is left", () => {
    expect(write_flow_items([{ type: "IMAGE", url: " " }])).toEqual([{ items: [{ type: "TEXT", content: "<p></p>" }] }]);
    expect(read_flow_items([{ items: [] }, "x"])).toEqual([{ type: "TEXT", content: "<p></p>" }]);
  });

  it("has content only with a non-blank image or text", () => {
    expect(has_content([{ items: [{ type: "TEXT", content: "<p> </p>" }] }])).toBe(false);
    expect(has_content([{ items: [{ type: "IMAGE", url: "u" }] }])).toBe(true);
    expect(has_content([{ items: [{ type: "TEXT", content: "<p>x</p>" }] }])).toBe(true);
  });

  it("reads a plain Erli text as one escaped paragraph and HTML sanitised", () => {
    expect(read_any_description("  Kubek <3 & spodek ")).toEqual([
      { items: [{ type: "TEXT", content: "<p>Kubek &lt;3 &amp; spodek</p>" }] },
    ]);
    expect(read_any_description("<div>x</div>")).toEqual([{ items: [{ type: "TEXT", content: "<p>x</p>" }] }]);
    expect(read_any_description({ sections: [] })).toEqual([{ items: [{ type: "TEXT", content: "<p></p>" }] }]);
  });
});

describe("rich-text helpers", () => {
  it("pastes plain text as paragraphs at blank lines", () => {
    expect(pasted_html(null, "A\n\nB\nC")).toBe("<p>A</p><p>B C</p>");
    expect(pasted_html(null, " \n ")).toBe("<p></p>");
    expect(pasted_html("<img src=x onerror=alert(1)>", "x < y")).toBe("<p>x &lt; y</p>");
  });

  it("keeps the newest 40 snapshots; the 41st drops the oldest", () => {
    const history = new DescriptionHistory();
    for (let i = 0; i < 41; i += 1) history.add(`<p>${i}</p>`);
    history.add("<p>40</p>");
    expect(history.undo_list).toHaveLength(40);
    expect(history.undo_list[0]).toBe("<p>1</p>");
    expect(history.undo("<p>now</p>")).toBe("<p>40</p>");
    expect(history.redo("<p>40</p>")).toBe("<p>now</p>");
  });

  it("builds live nodes without attributes from hostile HTML", () => {
    const nodes = description_nodes('<p onclick="x">a<img src=x onerror=alert(1)></p>');
    const host = document.createElement("div");
    host.append(...nodes);
    expect(host.querySelectorAll("[onclick], img").length).toBe(0);
    expect(host.textContent).toBe("a");
  });
});
