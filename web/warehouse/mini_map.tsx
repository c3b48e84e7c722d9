// The small map beside the receiving dialog's place field: one building
// scaled to 300 × 148 px, the place named by the field highlighted (a rack's
// shelf by "-" and its number), and a click on a place picking its code.
import { useEffect, useMemo } from "react";
import { useLanguage } from "../i18n/language";
import type { MapNode } from "./api";
import { building_for_value, building_items, buildings_of, descendants, is_wall, items_box, mini_match, shelves_of } from "./locations";

const AREA_W = 320;
const AREA_H = 168;
const MARGIN = 10;

export function MiniMapPicker({
  nodes,
  building,
  on_building,
  value,
  on_pick,
}: {
  nodes: readonly MapNode[];
  building: number | null;
  on_building: (id: number) => void;
  value: string;
  on_pick: (code: string) => void;
}) {
  const { t } = useLanguage();
  const buildings = useMemo(() => buildings_of(nodes), [nodes]);
  const chosen = buildings.find((entry) => entry.id === building) ?? buildings[0] ?? null;
  const items = useMemo(() => (chosen ? building_items(nodes, chosen.id) : []), [nodes, chosen]);
  const match = useMemo(() => mini_match(items, value), [items, value]);
  // A value that starts with a building's code chooses that building.
  const named = building_for_value(buildings, value);
  useEffect(() => {
    if (named && named.id !== building) on_building(named.id);
  }, [named, building, on_building]);
  const below = useMemo(() => new Set(match.item ? descendants(items, match.item.id).map((node) => node.id) : []), [items, match.item]);

  if (buildings.length === 0) return <div className="wh-mini wh-mini-empty">{t("wh_mini_no_yard")}</div>;
  const box = items_box(items);
  const scale = Math.min((AREA_W - 2 * MARGIN) / box.width, (AREA_H - 2 * MARGIN) / box.height);
  const upper = value.trim().toUpperCase();
  const shelves = match.item && match.item.kind === "rack" ? Math.min(40, shelves_of(match.item)) : 0;

  return (
    <div className="wh-mini">
      <select
        aria-label={t("wh_mini_building")}
        value={chosen?.id ?? ""}
        onChange={(event) => {
          on_building(Number(event.target.value));
          on_pick("");
        }}
      >
        {buildings.map((entry) => (
          <option key={entry.id} value={entry.id}>
            {entry.name} · {entry.code}
          </option>
        ))}
      </select>
      <div className="wh-mini-area" style={{ width: AREA_W, height: AREA_H }}>
        {items.length === 0 ? (
          <div className="wh-mini-empty">{t("wh_place_building_empty")}</div>
        ) : (
          <svg width={AREA_W} height={AREA_H}>
            {items.map((item) => {
              const x = MARGIN + (item.x - box.x) * scale;
              const y = MARGIN + (item.y - box.y) * scale;
              const w = Math.max(3, item.width * scale);
              const h = Math.max(3, item.height * scale);
              if (is_wall(item)) return <rect key={item.id} x={x} y={y} width={w} height={h} fill="#3a4250" />;
              const code = item.code.toUpperCase();
              const lit = upper !== "" && (code === upper || code.startsWith(`${upper}-`) || below.has(item.id));
              const matched = match.item?.id === item.id;
              const section = item.kind === "zone";
              return (
                <g
                  key={item.id}
                  className="wh-mini-item"
                  data-code={item.code}
                  aria-label={item.code}
                  role="button"
                  onClick={() => on_pick(item.code)}
                >
                  <rect
                    x={x}
                    y={y}
                    width={w}
                    height={h}
                    fill={matched ? "#16a34a" : section ? "none" : "#94a3b8"}
                    stroke={lit || matched ? "#16a34a" : section ? "#64748b" : "#64748b"}
                    strokeWidth={lit ? 2 : 1}
                    strokeDasharray={section ? "4 3" : undefined}
                  />
                  {section && (
                    <text x={x + 4} y={y + 11} fontSize={9} className="wh-mini-label">
                      {item.name}
                    </text>
                  )}
                </g>
              );
            })}
          </svg>
        )}
        {match.item && (
          <div className="wh-mini-caption wh-mono">
            {match.shelf !== null ? t("wh_mini_shelf", { code: match.item.code, n: match.shelf }) : match.item.code}
          </div>
        )}
      </div>
      {match.item && shelves > 1 && (
        <div className="wh-mini-shelves">
          {Array.from({ length: shelves }, (_, index) => (
            <button
              key={index}
              type="button"
              className={`btn btn-secondary btn-icon${match.shelf === index + 1 ? " is-active" : ""}`}
              onClick={() => on_pick(`${(match.item as MapNode).code}-${index + 1}`)}
            >
              {index + 1}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
