// The read-only plan of one building on the product card, with the units of
// the product at each place; pressing a section, a rack or a pallet place
// (or a shelf of the strip) picks the code the card's placement panel works
// on. Zoom by the buttons and the wheel, pan by dragging.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { useLanguage } from "../i18n/language";
import type { MapNode, StockPlacement } from "./api";
import {
  building_items,
  building_totals,
  buildings_of,
  clamp_zoom,
  fit_view,
  held_view,
  is_pan,
  is_wall,
  items_box,
  quantities_by_code,
  rack_of,
  shelves_of,
  wall_points,
  zoom_around,
  type View,
} from "./locations";
import { base_code } from "./model";

const HEIGHT = 340;

export function PlacementPlan({
  nodes,
  placements,
  selected,
  on_pick,
  building,
  on_building,
}: {
  nodes: readonly MapNode[];
  placements: readonly StockPlacement[];
  selected: string | null;
  on_pick: (code: string) => void;
  building: number | null;
  on_building: (id: number) => void;
}) {
  const { t } = useLanguage();
  const surface = useRef<HTMLDivElement>(null);
  const [width, set_width] = useState(640);
  const buildings = useMemo(() => buildings_of(nodes), [nodes]);
  const chosen = buildings.find((entry) => entry.id === building) ?? buildings[0] ?? null;
  const items = useMemo(() => (chosen ? building_items(nodes, chosen.id) : []), [nodes, chosen]);
  const box = useMemo(() => items_box(items), [items]);
  const [view, set_view] = useState<View>({ x: 0, y: 0, zoom: 0.5 });
  const drag = useRef<{ x: number; y: number; start: View; moved: boolean } | null>(null);
  const suppress_click = useRef(false);
  const quantities = useMemo(() => quantities_by_code(placements), [placements]);
  const totals = useMemo(() => building_totals(nodes, placements), [nodes, placements]);
  const has_building = chosen !== null;
  const chosen_id = chosen?.id ?? null;

  useLayoutEffect(() => {
    const element = surface.current;
    if (!element) return;
    const measure = () => set_width(element.clientWidth || 640);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [has_building]);

  // Fit on a change of building, box, item count or canvas size (the box
  // is made anew with the items, so its figures stand for it).
  const fit_key = `${chosen_id}|${box.x}|${box.y}|${box.width}|${box.height}|${items.length}|${width}`;
  const fit_box = useRef(box);
  fit_box.current = box;
  useEffect(() => {
    set_view(fit_view(fit_box.current, width, HEIGHT));
  }, [fit_key, width]);

  const hold = (next: View) => held_view(next, box, width, HEIGHT);

  // The wheel zooms around the pointer; the page does not scroll meanwhile.
  useEffect(() => {
    const element = surface.current;
    if (!element) return;
    const wheel = (event: WheelEvent) => {
      event.preventDefault();
      const rect = element.getBoundingClientRect();
      const factor = event.deltaY < 0 ? 1.12 : 1 / 1.12;
      set_view((current) =>
        held_view(zoom_around(current, factor, event.clientX - rect.left, event.clientY - rect.top), box, width, HEIGHT),
      );
    };
    element.addEventListener("wheel", wheel, { passive: false });
    return () => element.removeEventListener("wheel", wheel);
  }, [box, width, has_building]);

  if (buildings.length === 0) return <div className="wh-plan-empty wh-muted">{t("wh_place_no_map")}</div>;

  const pointer_down = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    drag.current = { x: event.clientX, y: event.clientY, start: view, moved: false };
    suppress_click.current = false;
  };
  const pointer_move = (event: ReactPointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (!current) return;
    const dx = event.clientX - current.x;
    const dy = event.clientY - current.y;
    if (!current.moved && !is_pan(dx, dy)) return;
    if (!current.moved) surface.current?.setPointerCapture?.(event.pointerId);
    current.moved = true;
    set_view(hold({ zoom: current.start.zoom, x: current.start.x + dx, y: current.start.y + dy }));
  };
  const pointer_up = () => {
    if (drag.current?.moved) suppress_click.current = true;
    drag.current = null;
  };
  const pick = (code: string) => {
    if (suppress_click.current) {
      suppress_click.current = false;
      return;
    }
    on_pick(code);
  };

  const selected_upper = selected?.toUpperCase() ?? null;
  const selected_base = selected_upper ? base_code(selected_upper) : null;
  const rack = rack_of(items, selected);
  const strip = rack ? Math.min(40, shelves_of(rack)) : 0;

  return (
    <div className="wh-plan">
      {buildings.length > 1 && (
        <div className="wh-plan-tabs" role="tablist">
          {buildings.map((entry) => {
            const total = totals.get(entry.id) ?? 0;
            return (
              <button
                key={entry.id}
                type="button"
                role="tab"
                aria-selected={entry.id === chosen?.id}
                className={`wh-plan-tab${entry.id === chosen?.id ? " is-active" : ""}`}
                onClick={() => on_building(entry.id)}
              >
                <span className="wh-dot" style={{ background: entry.color ?? "#6c5fc7" }} />
                {entry.name}
                {total > 0 && <span className="wh-count">{total}</span>}
              </button>
            );
          })}
        </div>
      )}
      <div
        ref={surface}
        className="wh-plan-surface"
        style={{ height: HEIGHT }}
        onPointerDown={pointer_down}
        onPointerMove={pointer_move}
        onPointerUp={pointer_up}
        onPointerCancel={pointer_up}
      >
        {items.length === 0 ? (
          <div className="wh-plan-empty wh-muted">{t("wh_place_building_empty")}</div>
        ) : (
          <svg width="100%" height={HEIGHT} role="group" aria-label={chosen?.name}>
            <g transform={`translate(${view.x} ${view.y}) scale(${view.zoom})`}>
              {items.map((item) => (
                <PlanItem
                  key={item.id}
                  item={item}
                  qty={quantities.get(item.code.toUpperCase()) ?? 0}
                  highlighted={
                    item.kind === "zone"
                      ? selected_upper === item.code.toUpperCase()
                      : selected_upper === item.code.toUpperCase() || selected_base === item.code.toUpperCase()
                  }
                  on_pick={pick}
                />
              ))}
            </g>
          </svg>
        )}
        <div className="wh-plan-zoom" onPointerDown={(event) => event.stopPropagation()}>
          <button
            type="button"
            className="btn btn-secondary btn-icon"
            aria-label={t("wh_place_zoom_out")}
            title={t("wh_place_zoom_out")}
            onClick={() => set_view(hold(zoom_around(view, 1 / 1.25, width / 2, HEIGHT / 2)))}
          >
            −
          </button>
          <span className="wh-zoom-text">{Math.round(clamp_zoom(view.zoom) * 100)}%</span>
          <button
            type="button"
            className="btn btn-secondary btn-icon"
            aria-label={t("wh_place_zoom_in")}
            title={t("wh_place_zoom_in")}
            onClick={() => set_view(hold(zoom_around(view, 1.25, width / 2, HEIGHT / 2)))}
          >
            +
          </button>
          <button type="button" className="btn btn-secondary" onClick={() => set_view(fit_view(box, width, HEIGHT))}>
            {t("wh_place_fit")}
          </button>
        </div>
      </div>
      {rack && strip >= 2 && (
        <div className="wh-shelf-strip">
          <span>{t("wh_place_shelves", { code: rack.code })}</span>
          <button
            type="button"
            className={`btn btn-secondary${selected_upper === rack.code.toUpperCase() ? " is-active" : ""}`}
            onClick={() => on_pick(rack.code)}
          >
            {t("wh_place_whole_rack")}
          </button>
          {Array.from({ length: strip }, (_, index) => {
            const code = `${rack.code.toUpperCase()}-${index + 1}`;
            const exact = placements.filter((p) => p.code.toUpperCase() === code).reduce((sum, p) => sum + p.qty, 0);
            return (
              <button
                key={code}
                type="button"
                data-shelf={index + 1}
                className={`btn btn-secondary wh-shelf${selected_upper === code ? " is-active" : ""}`}
                onClick={() => on_pick(code)}
              >
                {index + 1}
                {exact > 0 && <span className="wh-count">{exact}</span>}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}

function PlanItem({
  item,
  qty,
  highlighted,
  on_pick,
}: {
  item: MapNode;
  qty: number;
  highlighted: boolean;
  on_pick: (code: string) => void;
}) {
  if (is_wall(item)) {
    const pts = wall_points(item);
    if (pts.length < 2) return <rect x={item.x} y={item.y} width={item.width} height={item.height} fill="#3a4250" />;
    const points = pts.map(([x, y]) => `${x},${y}`).join(" ");
    return item.meta?.closed ? (
      <polygon points={points} fill="none" stroke="#3a4250" strokeWidth={18} strokeLinejoin="round" />
    ) : (
      <polyline points={points} fill="none" stroke="#3a4250" strokeWidth={18} strokeLinejoin="round" strokeLinecap="round" />
    );
  }
  const colour = item.color && item.color.startsWith("#") ? item.color : "#6c5fc7";
  const section = item.kind === "zone";
  const enabled = section || item.pickable;
  const shelves = item.kind === "rack" ? Math.min(20, shelves_of(item)) : 0;
  const centre_x = item.x + item.width / 2;
  return (
    <g
      role="button"
      aria-label={`${item.code} ${item.name}`}
      aria-disabled={!enabled || undefined}
      aria-pressed={highlighted}
      data-code={item.code}
      className={`wh-plan-item${enabled ? "" : " is-disabled"}${highlighted ? " is-selected" : ""}`}
      tabIndex={enabled ? 0 : -1}
      onClick={enabled ? () => on_pick(item.code) : undefined}
      onKeyDown={
        enabled
          ? (event) => {
              if (event.key === "Enter" || event.key === " ") on_pick(item.code);
            }
          : undefined
      }
    >
      <rect
        x={item.x}
        y={item.y}
        width={item.width}
        height={item.height}
        rx={section ? 10 : 4}
        fill={highlighted ? "#16a34a" : colour}
        fillOpacity={section ? 0.1 : highlighted ? 0.85 : 0.55}
        stroke={highlighted ? "#16a34a" : colour}
        strokeWidth={section ? 3 : 2}
        strokeDasharray={section ? "10 6" : undefined}
      />
      {Array.from({ length: Math.max(0, shelves - 1) }, (_, index) => {
        const y = item.y + ((index + 1) * item.height) / shelves;
        return <line key={index} x1={item.x} x2={item.x + item.width} y1={y} y2={y} stroke="#fff" strokeOpacity={0.5} strokeWidth={1.5} />;
      })}
      {section ? (
        <text x={item.x + 8} y={item.y - 10} fontSize={22} fontWeight={600} className="wh-plan-label">
          {item.name}
        </text>
      ) : (
        <text x={centre_x} y={item.y + item.height / 2} textAnchor="middle" fontSize={18} fontWeight={600} className="wh-plan-label">
          <tspan x={centre_x} dy={qty > 0 ? "-0.4em" : "0.35em"}>
            {item.name}
          </tspan>
          {qty > 0 && (
            <tspan x={centre_x} dy="1.3em" fontSize={26} className="wh-plan-qty">
              {qty}
            </tspan>
          )}
        </text>
      )}
    </g>
  );
}
