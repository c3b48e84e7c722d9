// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { OVERSCAN, WINDOW_FROM, useRowWindow, window_range } from "./row_window";
import { StandInRow } from "./stand_in_row";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("window_range", () => {
  it.each([
    { name: "the body at the top of the window", count: 100, top: 0, viewport: 600, height: 60, range: { first: 0, last: 10 + OVERSCAN } },
    {
      name: "scrolled 30 rows down",
      count: 100,
      top: -1800,
      viewport: 600,
      height: 60,
      range: { first: 30 - OVERSCAN, last: 40 + OVERSCAN },
    },
    { name: "scrolled to the end", count: 100, top: -5700, viewport: 600, height: 60, range: { first: 95 - OVERSCAN, last: 100 } },
    { name: "the body far below the window", count: 100, top: 2000, viewport: 600, height: 60, range: { first: 0, last: 0 } },
    {
      name: "the body just below the window: the rows ahead",
      count: 100,
      top: 660,
      viewport: 600,
      height: 60,
      range: { first: 0, last: OVERSCAN - 1 },
    },
    { name: "a partly shown row counts", count: 100, top: -90, viewport: 600, height: 60, range: { first: 0, last: 12 + OVERSCAN } },
  ])("$name", ({ count, top, viewport, height, range }) => {
    expect(window_range(count, top, viewport, height)).toEqual(range);
  });
});

// A table of `count` rows of 50 px whose body starts at `top` in the window.
function Table({ count }: { count: number }) {
  const { body, built, height } = useRowWindow(count);
  return (
    <table>
      <tbody ref={body}>
        {Array.from({ length: count }, (_, position) =>
          built(position) ? (
            <tr key={position} className="row" data-key={`k${position}`} data-built="">
              <td>{position}</td>
            </tr>
          ) : (
            <StandInRow key={position} className="row" columns={1} height={height} data={{ "data-key": `k${position}` }} />
          ),
        )}
      </tbody>
    </table>
  );
}

function lay_out(top: () => number) {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const height = this.tagName === "TR" ? 50 : 0;
    return {
      top: this.tagName === "TBODY" ? top() : 0,
      height,
      bottom: 0,
      left: 0,
      right: 0,
      width: 0,
      x: 0,
      y: 0,
      toJSON: () => ({}),
    } as DOMRect;
  });
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
    callback(0);
    return 1;
  });
}

const keys = (container: HTMLElement, selector: string) =>
  [...container.querySelectorAll<HTMLElement>(selector)].map((row) => row.dataset.key);

describe("the windowed body", () => {
  it.each([
    { count: WINDOW_FROM, built: WINDOW_FROM },
    { count: 100, built: Math.ceil(window.innerHeight / 50) + OVERSCAN },
  ])("builds $built of $count rows; every row keeps its key in order", ({ count, built }) => {
    lay_out(() => 0);
    const { container } = render(<Table count={count} />);
    expect(keys(container, ".row")).toEqual(Array.from({ length: count }, (_, position) => `k${position}`));
    expect(keys(container, ".row[data-built]")).toEqual(Array.from({ length: built }, (_, position) => `k${position}`));
    const stand_in = container.querySelector<HTMLElement>(".kx-stand-in");
    if (stand_in) expect(stand_in.style.height).toBe("50px");
  });

  it("moves the built rows with a scroll", () => {
    let top = 0;
    lay_out(() => top);
    const { container } = render(<Table count={100} />);
    top = -2000;
    act(() => {
      document.dispatchEvent(new Event("scroll"));
    });
    const shown = keys(container, ".row[data-built]");
    expect(shown[0]).toBe(`k${40 - OVERSCAN}`);
    expect(shown.at(-1)).toBe(`k${Math.min(99, 40 + Math.ceil(window.innerHeight / 50) + OVERSCAN - 1)}`);
  });
});
