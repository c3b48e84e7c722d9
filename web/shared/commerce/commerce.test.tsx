// @vitest-environment jsdom
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { LanguageProvider } from "../../i18n/language";
import { CommerceModal, Pager } from "./commerce";
import { pager_view } from "./pager_math";

describe("pager_view", () => {
  it.each([
    // page, size, total -> from, to, pages, next disabled, move to
    [3, 20, 45, 41, 45, 3, true, null],
    [1, 20, 45, 1, 20, 3, false, null],
    [3, 20, 39, 21, 39, 2, true, 2], // the list shrank below page 3
    [1, 50, 0, 1, 0, 1, true, null],
    [2, 100, 100, 1, 100, 1, true, 1], // shown as its last page until the move
  ])("page %i size %i total %i", (page, size, total, from, to, pages, next_disabled, move_to) => {
    const view = pager_view(page, size, total);
    expect([view.from, view.to, view.pages, view.next_disabled, view.move_to]).toEqual([from, to, pages, next_disabled, move_to]);
    expect(view.hidden).toBe(total === 0);
  });
});

const wrap = (node: React.ReactNode) => render(<LanguageProvider>{node}</LanguageProvider>);

describe("Pager", () => {
  it("shows the range and moves a shrunk list back to its last page", () => {
    const on_page_change = vi.fn();
    const view = wrap(<Pager page={3} page_size={20} total={45} on_page_change={on_page_change} on_page_size_change={() => {}} />);
    expect(screen.getByText("Wyświetlanie 41–45 z 45")).toBeTruthy();
    expect((screen.getByLabelText("Następna strona") as HTMLButtonElement).disabled).toBe(true);
    expect(on_page_change).not.toHaveBeenCalled();
    view.rerender(
      <LanguageProvider>
        <Pager page={3} page_size={20} total={39} on_page_change={on_page_change} on_page_size_change={() => {}} />
      </LanguageProvider>,
    );
    expect(on_page_change).toHaveBeenCalledWith(2);
  });

  it("shows nothing for no rows", () => {
    const { container } = wrap(<Pager page={1} page_size={20} total={0} on_page_change={() => {}} on_page_size_change={() => {}} />);
    expect(container.innerHTML).toBe("");
  });
});

describe("CommerceModal", () => {
  it("closes only on a press that starts on the layer", () => {
    const on_close = vi.fn();
    wrap(
      <CommerceModal title="Tytuł" on_close={on_close}>
        <p>treść</p>
      </CommerceModal>,
    );
    const dialog = screen.getByRole("dialog", { name: "Tytuł" });
    fireEvent.mouseDown(screen.getByText("treść"));
    fireEvent.mouseUp(dialog.parentElement!);
    expect(on_close).not.toHaveBeenCalled();
    fireEvent.mouseDown(dialog.parentElement!);
    expect(on_close).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByLabelText("Zamknij"));
    expect(on_close).toHaveBeenCalledTimes(2);
  });
});
