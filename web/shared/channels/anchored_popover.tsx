// A popover with fixed position beside its anchor (popover_place), above
// the page's scrolling containers; with `on_close`, a transparent layer
// under it closes it on a click outside.
import { useLayoutEffect, useState, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { popover_place, type PopoverPlace } from "./popover_place";

export interface AnchoredPopoverProps {
  anchor: RefObject<HTMLElement | null>;
  on_close?: () => void;
  align?: "left" | "right";
  className?: string;
  label?: string;
  children: ReactNode;
}

export function AnchoredPopover({ anchor, on_close, align = "left", className, label, children }: AnchoredPopoverProps) {
  const [place, set_place] = useState<PopoverPlace | null>(null);
  useLayoutEffect(() => {
    const measure = () => {
      const box = anchor.current?.getBoundingClientRect();
      if (box) set_place(popover_place(box, window.innerWidth, window.innerHeight, align));
    };
    measure();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [anchor, align]);
  if (!place) return null;
  const { above: _above, max_height, ...offsets } = place;
  return createPortal(
    <>
      {on_close && <div className="kx-popover-away" onClick={on_close} />}
      <div
        className={`kx-popover${className ? ` ${className}` : ""}`}
        role="dialog"
        aria-label={label}
        style={{ ...offsets, maxHeight: max_height }}
      >
        {children}
      </div>
    </>,
    document.body,
  );
}
