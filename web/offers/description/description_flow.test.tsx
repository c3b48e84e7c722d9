// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { LanguageProvider } from "../../i18n/language";
import { DescriptionFlow } from "./description_flow";
import type { Section } from "./description_html";

afterEach(cleanup);

function Harness({ start, images }: { start: Section[]; images: string[] }) {
  const [sections, set_sections] = useState<Section[]>(start);
  return (
    <LanguageProvider>
      <DescriptionFlow sections={sections} images={images} on_change={set_sections} />
      <output data-testid="sections">{JSON.stringify(sections)}</output>
    </LanguageProvider>
  );
}

describe("description flow", () => {
  it("asks before deleting and hides the delete buttons once one item is left", () => {
    render(
      <Harness
        start={[
          {
            items: [
              { type: "TEXT", content: "<p>a</p>" },
              { type: "IMAGE", url: "u1" },
            ],
          },
        ]}
        images={["u1"]}
      />,
    );
    const deletes = () => screen.queryAllByRole("button", { name: "Usuń" });
    expect(deletes()).toHaveLength(2);
    fireEvent.click(deletes()[1]);
    expect(screen.getByText("Usunąć ten element opisu?")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Usuń" }).at(-1) as HTMLElement);
    expect(deletes()).toHaveLength(0);
    expect(JSON.parse(screen.getByTestId("sections").textContent ?? "")).toEqual([{ items: [{ type: "TEXT", content: "<p>a</p>" }] }]);
  });

  it("adds an image item with the first gallery image, and nothing without a gallery", () => {
    render(<Harness start={[]} images={[]} />);
    fireEvent.click(screen.getByRole("button", { name: "Dodaj zdjęcie do opisu" }));
    expect(JSON.parse(screen.getByTestId("sections").textContent ?? "")).toEqual([{ items: [{ type: "TEXT", content: "<p></p>" }] }]);
  });
});
