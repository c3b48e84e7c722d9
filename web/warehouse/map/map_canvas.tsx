// The drawing surface of the map editor: the chosen building's items in
// world units under a pan and zoom (screen = pan + world × zoom), drawn as
// SVG, and the pointer gestures that become the editor's operations. It
// keeps only the view and the gesture in progress (drafts of boxes and wall
// corners, the wall being drawn, the frame); every change goes to the
// editor, which saves it and records it for undo.
//
// Speed: the items are one memoised layer of memoised shapes whose props do
// not depend on the view, so a pan or a zoom changes one transform and the
// grid's pattern; only the selection's handles (sized in screen pixels)
// follow the zoom. An element is a single rect, made and patched outside
// React; the shelf lines of all of them are one path per colour, drawn only
// at a zoom where they show, and their names are laid out only at a zoom
// where they can be read, for the part in view and a margin around it.
import { flushSync } from "react-dom";
import {
  Fragment,
  forwardRef,
  memo,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
  type PointerEvent as ReactPointerEvent,
} from "react";
import { useLanguage } from "../../i18n/language";
import type { GestureChange, Tool } from "./map_editor";
import {
  clamp_pan,
  content_box,
  fit_view,
  grid_step,
  intersects,
  is_element,
  is_section,
  is_text,
  is_wall,
  names_window,
  points_box,
  section_outline_path,
  snap,
  START_VIEW,
  wall_points,
  wheel_zoom,
  zoom_around,
  ZOOM_STEP,
  type Box,
  type Families,
  type MapNode,
  type Point,
  type View,
} from "./map_model";
import { colour_paths, draw_racks, no_racks, rack_at, rack_outline, type Racks } from "./racks_layer";

const WALL_STROKE = 18;
const CORNER_HANDLE = 13;
const ITEM_THRESHOLD = 4;
const CANVAS_THRESHOLD = 3;
const CLOSE_DISTANCE = 22;
const RESIZE_HANDLE = 12; // px on screen
// Element names are 13 units tall; below 4 px on screen they are not in the
// document at all (no one can read them, and 5,000 of them cost a first
// draw several times the shapes' own).
const NAME_SIZE = 13;
const NAME_LEGIBLE = 4;
// Shelf lines are 1 unit wide (the style sheet's stroke); below a fifth of a
// pixel on screen they are not drawn: at a large hall's fit (10 %) they moved
// no pixel's colour by more than 7 of 255, and laying out and drawing them
// cost a tenth of its first draw.
const SHELF_WIDTH = 1;
const SHELF_VISIBLE = 0.2;

export interface CanvasHandle {
  // Escape: drops the wall's corners (true when there were any).
  escape(): boolean;
  // Enter: ends a wall of 2 or more corners open (true when it did).
  enter(): boolean;
  // The wall button: ends a wall of 2 or more corners open (true), else drops them.
  finish_wall(): boolean;
  // The visible canvas's centre in world units.
  center(): { x: number; y: number };
}

export interface CanvasProps {
  building: MapNode | undefined;
  items: Families;
  selection: readonly number[];
  tool: Tool;
  edit_mode: boolean;
  heatmap: boolean;
  overlays: boolean;
  on_select: (ids: number[]) => void;
  on_toggle: (id: number) => void;
  on_gesture: (changes: GestureChange[]) => void;
  on_text: (point: { x: number; y: number }) => void;
  on_wall: (points: Point[], closed: boolean) => void;
  on_tool: (tool: Tool) => void;
}

type Gesture =
  | { kind: "pan"; sx: number; sy: number; view: View; moved: boolean; click: "clear" | "corner" | "text" | null }
  | { kind: "move"; sx: number; sy: number; ids: number[]; start: Map<number, Box & { pts?: Point[] }>; moved: boolean; press: number }
  | { kind: "resize"; sx: number; sy: number; id: number; start: Box; moved: boolean }
  | { kind: "marquee"; sx: number; sy: number; moved: boolean }
  | { kind: "corner"; sx: number; sy: number; id: number; index: number; pts: Point[]; moved: boolean }
  | { kind: "wall_line"; sx: number; sy: number; id: number; pts: Point[]; moved: boolean };

interface Drafts {
  boxes: Map<number, Box>;
  walls: Map<number, Point[]>;
}

const NO_DRAFTS: Drafts = { boxes: new Map(), walls: new Map() };

export const MapCanvas = forwardRef<CanvasHandle, CanvasProps>(function MapCanvas(props, ref) {
  const { t } = useLanguage();
  const { building, items, selection, tool, edit_mode, heatmap, overlays } = props;
  const host = useRef<HTMLDivElement>(null);
  const [size, set_size] = useState({ width: 0, height: 0 });
  const [view, set_view] = useState<View>(START_VIEW);
  const [drafts, set_drafts] = useState<Drafts>(NO_DRAFTS);
  const [corners, set_corners] = useState<Point[]>([]);
  const [pointer, set_pointer] = useState<Point | null>(null);
  const [frame, set_frame] = useState<Box | null>(null);
  const gesture = useRef<Gesture | null>(null);
  const latest = useRef({ view, size, props, corners });
  latest.current = { view, size, props, corners };

  const boxes = useMemo(
    () => items.editable.map((node) => ({ x: node.x, y: node.y, width: node.width, height: node.height })),
    [items.editable],
  );
  const content = useMemo(() => content_box(boxes), [boxes]);

  const held = useCallback((next: View) => clamp_pan(next, content, latest.current.size.width, latest.current.size.height), [content]);

  useLayoutEffect(() => {
    const element = host.current;
    if (!element) return;
    const measure = () => set_size({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // Fit once each time another building is chosen (and the canvas has a size).
  const fitted = useRef<number | null | undefined>(undefined);
  useLayoutEffect(() => {
    if (size.width === 0 || fitted.current === (building?.id ?? null)) return;
    fitted.current = building?.id ?? null;
    set_view(fit_view(content, size.width, size.height));
    set_corners([]);
    // The fit follows the building, not every change of its items.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [building?.id, size.width, size.height]);

  const fit = () => set_view(fit_view(content, size.width, size.height));
  const zoom_by = (factor: number) =>
    set_view((current) => held(zoom_around(current, current.zoom * factor, size.width / 2, size.height / 2)));

  // The wheel listener is not passive, so the page does not scroll under the map.
  useEffect(() => {
    const element = host.current;
    if (!element) return;
    const on_wheel = (event: WheelEvent) => {
      event.preventDefault();
      const rect = element.getBoundingClientRect();
      // The redraw happens within the event, before the next frame.
      flushSync(() => set_view((current) => held(wheel_zoom(current, event.deltaY, event.clientX - rect.left, event.clientY - rect.top))));
    };
    element.addEventListener("wheel", on_wheel, { passive: false });
    return () => element.removeEventListener("wheel", on_wheel);
  }, [held]);

  const world = (event: { clientX: number; clientY: number }): Point => {
    const rect = host.current!.getBoundingClientRect();
    const current = latest.current.view;
    return [(event.clientX - rect.left - current.x) / current.zoom, (event.clientY - rect.top - current.y) / current.zoom];
  };

  const end_wall = useCallback((points: Point[], closed: boolean) => {
    set_corners([]);
    set_pointer(null);
    if (points.length >= 2) latest.current.props.on_wall(points, closed);
    else latest.current.props.on_tool("select");
  }, []);

  useImperativeHandle(
    ref,
    () => ({
      escape() {
        if (latest.current.corners.length === 0) return false;
        set_corners([]);
        set_pointer(null);
        return true;
      },
      enter() {
        if (latest.current.corners.length < 2) return false;
        end_wall(latest.current.corners, false);
        return true;
      },
      finish_wall() {
        const points = latest.current.corners;
        end_wall(points, false);
        return points.length >= 2;
      },
      center() {
        const { view: current, size: extent } = latest.current;
        return { x: (extent.width / 2 - current.x) / current.zoom, y: (extent.height / 2 - current.y) / current.zoom };
      },
    }),
    [end_wall],
  );

  const node_by_id = useMemo(() => new Map(items.editable.map((node) => [node.id, node])), [items.editable]);

  const on_pointer_down = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (event.button !== 0) return;
    const target = (event.target as Element).closest("[data-id],[data-handle],[data-racks]");
    const sx = event.clientX;
    const sy = event.clientY;
    const drawing = edit_mode && (tool === "wall" || tool === "text");
    try {
      (event.currentTarget as Element).setPointerCapture(event.pointerId);
    } catch {
      // A pointer the browser does not know (a synthetic event) is simply not captured.
    }
    if (tool === "marquee") {
      gesture.current = { kind: "marquee", sx, sy, moved: false };
      return;
    }
    const handle = target?.getAttribute("data-handle");
    const handle_id = Number(target?.getAttribute("data-for"));
    if (!drawing && edit_mode && handle && node_by_id.has(handle_id)) {
      const node = node_by_id.get(handle_id)!;
      if (handle === "resize") {
        gesture.current = { kind: "resize", sx, sy, id: node.id, start: drafts.boxes.get(node.id) ?? node, moved: false };
        return;
      }
      const pts = drafts.walls.get(node.id) ?? wall_points(node);
      const index = Number(target!.getAttribute("data-index"));
      if (handle === "corner") {
        gesture.current = { kind: "corner", sx, sy, id: node.id, index, pts, moved: false };
        return;
      }
      if (handle === "middle") {
        const a = pts[index];
        const b = pts[(index + 1) % pts.length];
        const next = [...pts.slice(0, index + 1), [snap((a[0] + b[0]) / 2), snap((a[1] + b[1]) / 2)] as Point, ...pts.slice(index + 1)];
        props.on_gesture([{ id: node.id, changes: wall_changes(node, next) }]);
        return;
      }
    }
    // The racks drawn as shapes are told apart by the press's position.
    const id = target?.hasAttribute("data-racks")
      ? (rack_at(items.elements, drafts.boxes, ...world(event)) ?? NaN)
      : Number(target?.getAttribute("data-id"));
    if (!drawing && target && node_by_id.has(id)) {
      if (event.ctrlKey || event.metaKey) {
        props.on_toggle(id);
        return;
      }
      const together = selection.includes(id) ? selection.filter((other) => node_by_id.has(other)) : [id];
      if (!selection.includes(id)) props.on_select([id]);
      if (!edit_mode) return;
      const node = node_by_id.get(id)!;
      if (is_wall(node) && selection.includes(id) && together.length === 1) {
        gesture.current = { kind: "wall_line", sx, sy, id, pts: drafts.walls.get(id) ?? wall_points(node), moved: false };
        return;
      }
      // Moving a section also moves its elements.
      const ids = new Set(together);
      for (const other of together) {
        const section = node_by_id.get(other);
        if (section && is_section(section)) for (const element of items.elements) if (element.parentId === section.id) ids.add(element.id);
      }
      const start = new Map<number, Box & { pts?: Point[] }>();
      for (const other of ids) {
        const item = node_by_id.get(other);
        if (item)
          start.set(other, {
            x: item.x,
            y: item.y,
            width: item.width,
            height: item.height,
            pts: is_wall(item) ? wall_points(item) : undefined,
          });
      }
      gesture.current = { kind: "move", sx, sy, ids: [...ids], start, moved: false, press: id };
      return;
    }
    const click = tool === "wall" && edit_mode ? "corner" : tool === "text" && edit_mode ? "text" : tool === "select" ? "clear" : null;
    gesture.current = { kind: "pan", sx, sy, view, moved: false, click };
  };

  const on_pointer_move = (event: ReactPointerEvent<SVGSVGElement>) => {
    const current = gesture.current;
    if (tool === "wall" && edit_mode) {
      const [wx, wy] = world(event);
      set_pointer([snap(wx), snap(wy)]);
    }
    if (!current) return;
    const dx = event.clientX - current.sx;
    const dy = event.clientY - current.sy;
    const threshold = current.kind === "pan" || current.kind === "marquee" ? CANVAS_THRESHOLD : ITEM_THRESHOLD;
    if (!current.moved && Math.hypot(dx, dy) <= threshold) return;
    current.moved = true;
    const free = event.shiftKey;
    const place = (value: number) => (free ? value : snap(value));
    const zoom = view.zoom;
    switch (current.kind) {
      case "pan":
        flushSync(() => set_view(held({ ...current.view, x: current.view.x + dx, y: current.view.y + dy })));
        break;
      case "marquee": {
        const rect = host.current!.getBoundingClientRect();
        const [ax, ay] = [(current.sx - rect.left - view.x) / zoom, (current.sy - rect.top - view.y) / zoom];
        const [bx, by] = world(event);
        set_frame({ x: Math.min(ax, bx), y: Math.min(ay, by), width: Math.abs(bx - ax), height: Math.abs(by - ay) });
        break;
      }
      case "move": {
        const next_boxes = new Map<number, Box>();
        const next_walls = new Map<number, Point[]>();
        for (const [id, box] of current.start) {
          const x = place(box.x + dx / zoom);
          const y = place(box.y + dy / zoom);
          next_boxes.set(id, { x, y, width: box.width, height: box.height });
          if (box.pts)
            next_walls.set(
              id,
              box.pts.map(([px, py]) => [px + x - box.x, py + y - box.y]),
            );
        }
        set_drafts({ boxes: next_boxes, walls: next_walls });
        break;
      }
      case "resize":
        set_drafts({
          boxes: new Map([
            [
              current.id,
              {
                ...current.start,
                width: Math.max(16, place(current.start.width + dx / zoom)),
                height: Math.max(16, place(current.start.height + dy / zoom)),
              },
            ],
          ]),
          walls: new Map(),
        });
        break;
      case "corner": {
        const pts = current.pts.map((p, i) => (i === current.index ? ([place(p[0] + dx / zoom), place(p[1] + dy / zoom)] as Point) : p));
        set_drafts({ boxes: new Map([[current.id, points_box(pts)]]), walls: new Map([[current.id, pts]]) });
        break;
      }
      case "wall_line": {
        const ox = place(dx / zoom);
        const oy = place(dy / zoom);
        const pts = current.pts.map(([px, py]) => [px + ox, py + oy] as Point);
        set_drafts({ boxes: new Map([[current.id, points_box(pts)]]), walls: new Map([[current.id, pts]]) });
        break;
      }
    }
  };

  const on_pointer_up = (event: ReactPointerEvent<SVGSVGElement>) => {
    const current = gesture.current;
    gesture.current = null;
    if (!current) return;
    if (!current.moved) {
      set_drafts(NO_DRAFTS);
      if (current.kind === "move") props.on_select([current.press]);
      else if (current.kind === "marquee") props.on_select([]);
      else if (current.kind === "pan") {
        if (current.click === "clear") props.on_select([]);
        if (current.click === "text") props.on_text({ x: world(event)[0], y: world(event)[1] });
        if (current.click === "corner") add_corner(world(event));
      }
      return;
    }
    if (current.kind === "marquee") {
      const box = frame;
      set_frame(null);
      if (box)
        props.on_select(items.editable.filter((node) => (overlays || !is_section(node)) && intersects(node, box)).map((node) => node.id));
      return;
    }
    if (current.kind === "pan") return;
    const changes: GestureChange[] = [];
    for (const [id, box] of drafts.boxes) {
      const node = node_by_id.get(id);
      if (!node) continue;
      const pts = drafts.walls.get(id);
      changes.push({ id, changes: pts ? wall_changes(node, pts) : { x: box.x, y: box.y, width: box.width, height: box.height } });
    }
    set_drafts(NO_DRAFTS);
    if (changes.length > 0) props.on_gesture(changes);
  };

  // A click of the wall tool: a corner, or the end of the wall.
  const add_corner = ([wx, wy]: Point) => {
    const point: Point = [snap(wx), snap(wy)];
    const points = latest.current.corners;
    if (points.length >= 3) {
      const [fx, fy] = points[0];
      if (Math.hypot(wx - fx, wy - fy) <= CLOSE_DISTANCE / view.zoom) {
        end_wall(points, true);
        return;
      }
    }
    const last = points.at(-1);
    if (last && last[0] === point[0] && last[1] === point[1]) return;
    set_corners([...points, point]);
  };

  useEffect(() => {
    if (tool !== "wall") {
      set_corners([]);
      set_pointer(null);
    }
  }, [tool]);

  // The names are laid out for the view and a margin around it, again only
  // when the view leaves that margin.
  const laid_names = useRef<Box | null>(null);
  laid_names.current =
    view.zoom * NAME_SIZE >= NAME_LEGIBLE && size.width > 0
      ? names_window(laid_names.current, {
          x: -view.x / view.zoom,
          y: -view.y / view.zoom,
          width: size.width / view.zoom,
          height: size.height / view.zoom,
        })
      : null;

  const step = grid_step(view.zoom);
  const near_start =
    corners.length >= 3 &&
    pointer !== null &&
    Math.hypot(pointer[0] - corners[0][0], pointer[1] - corners[0][1]) <= CLOSE_DISTANCE / view.zoom;
  const selected = useMemo(() => new Set(selection), [selection]);
  const banner =
    edit_mode && tool === "wall"
      ? "wh_map_banner_wall"
      : edit_mode && tool === "text"
        ? "wh_map_banner_text"
        : tool === "marquee"
          ? "wh_map_banner_marquee"
          : null;

  return (
    <div className={`whm-canvas whm-tool-${tool}`} ref={host} data-zoom={view.zoom.toFixed(4)}>
      {banner && <div className="whm-banner">{t(banner)}</div>}
      {!building && <div className="whm-note">{t("wh_map_note_no_building")}</div>}
      {building && items.editable.length === 0 && corners.length === 0 && <div className="whm-note">{t("wh_map_note_empty_building")}</div>}
      <svg
        className="whm-svg"
        role="application"
        aria-label={t("wh_map_canvas")}
        onPointerDown={on_pointer_down}
        onPointerMove={on_pointer_move}
        onPointerUp={on_pointer_up}
        onDoubleClick={(event) => {
          // A double-click ends the wall being drawn open, or removes a corner of a selected wall.
          if (tool === "wall" && edit_mode) {
            if (latest.current.corners.length >= 2) end_wall(latest.current.corners, false);
            return;
          }
          const target = (event.target as Element).closest("[data-handle=corner]");
          const node = node_by_id.get(Number(target?.getAttribute("data-for")));
          if (!edit_mode || !target || !node) return;
          const index = Number(target.getAttribute("data-index"));
          props.on_gesture([
            {
              id: node.id,
              changes: wall_changes(
                node,
                wall_points(node).filter((_, i) => i !== index),
              ),
            },
          ]);
        }}
        onPointerCancel={() => {
          gesture.current = null;
          set_drafts(NO_DRAFTS);
          set_frame(null);
        }}
      >
        <defs>
          <pattern id="whm-grid-minor" width={step} height={step} patternUnits="userSpaceOnUse" x={view.x} y={view.y}>
            <path d={`M ${step} 0 L 0 0 0 ${step}`} className="whm-grid-minor" />
          </pattern>
          <pattern id="whm-grid-major" width={step * 4} height={step * 4} patternUnits="userSpaceOnUse" x={view.x} y={view.y}>
            <rect width={step * 4} height={step * 4} fill="url(#whm-grid-minor)" />
            <path d={`M ${step * 4} 0 L 0 0 0 ${step * 4}`} className="whm-grid-major" />
          </pattern>
        </defs>
        <rect className="whm-grid" width="100%" height="100%" fill="url(#whm-grid-major)" />
        {/* The items come once the canvas's size and the building's fit are
            known, so that they are laid out once, at their first view. */}
        {building && fitted.current === building.id && size.width > 0 && (
          <g className="whm-world" transform={`translate(${view.x} ${view.y}) scale(${view.zoom})`}>
            <ItemsLayer
              items={items}
              drafts={drafts}
              selected={selected}
              heatmap={heatmap}
              overlays={overlays}
              names={laid_names.current}
              shelves={view.zoom * SHELF_WIDTH >= SHELF_VISIBLE}
            />
            <SelectionLayer items={items} drafts={drafts} selected={selected} edit_mode={edit_mode} zoom={view.zoom} />
            {corners.length > 0 && (
              <g className="whm-drawing">
                <polyline
                  points={[...corners, ...(pointer ? [pointer] : [])].map((p) => p.join(",")).join(" ")}
                  strokeWidth={WALL_STROKE}
                />
                <circle
                  cx={corners[0][0]}
                  cy={corners[0][1]}
                  r={CORNER_HANDLE / 2 / view.zoom}
                  className={near_start ? "whm-start whm-start-near" : "whm-start"}
                />
              </g>
            )}
            {frame && <rect className="whm-frame" x={frame.x} y={frame.y} width={frame.width} height={frame.height} />}
          </g>
        )}
      </svg>
      <div className="whm-zoom" onPointerDown={(event) => event.stopPropagation()}>
        <button type="button" aria-label={t("wh_map_zoom_out")} title={t("wh_map_zoom_out")} onClick={() => zoom_by(1 / ZOOM_STEP)}>
          −
        </button>
        <span className="whm-zoom-value">{Math.round(view.zoom * 100)}%</span>
        <button type="button" aria-label={t("wh_map_zoom_in")} title={t("wh_map_zoom_in")} onClick={() => zoom_by(ZOOM_STEP)}>
          +
        </button>
        <button type="button" onClick={fit}>
          {t("wh_map_fit")}
        </button>
      </div>
    </div>
  );
});

function wall_changes(node: MapNode, pts: Point[]) {
  const box = points_box(pts);
  return { ...box, meta: { ...(node.meta ?? {}), pts, closed: Boolean(node.meta?.closed) && pts.length >= 3 } };
}

interface LayerProps {
  items: Families;
  drafts: Drafts;
  selected: ReadonlySet<number>;
  edit_mode: boolean;
}

// Walls, elements (their shapes, shelf lines and names), labels, then the
// section overlays.
const ItemsLayer = memo(function ItemsLayer({
  items,
  drafts,
  selected,
  heatmap,
  overlays,
  names,
  shelves,
}: Omit<LayerProps, "edit_mode"> & { heatmap: boolean; overlays: boolean; names: Box | null; shelves: boolean }) {
  const { t } = useLanguage();
  return (
    <g className={heatmap ? "whm-items whm-heatmap" : "whm-items"}>
      {items.walls.map((node) => (
        <WallShape key={node.id} node={node} pts={drafts.walls.get(node.id)} selected={selected.has(node.id)} />
      ))}
      {names ? (
        <RacksLayer key="racks" elements={items.elements} drafts={drafts.boxes} selected={selected} heatmap={heatmap} within={names} />
      ) : (
        <RackShapes key="shapes" elements={items.elements} drafts={drafts.boxes} heatmap={heatmap} />
      )}
      {shelves && <ShelvesLayer elements={items.elements} drafts={drafts.boxes} heatmap={heatmap} />}
      {names && <NamesLayer elements={items.elements} drafts={drafts.boxes} within={names} />}
      {items.texts.map((node) => (
        <TextShape key={node.id} node={node} box={drafts.boxes.get(node.id)} selected={selected.has(node.id)} />
      ))}
      {overlays &&
        items.sections.map((node) => (
          <SectionShape
            key={node.id}
            node={node}
            box={drafts.boxes.get(node.id)}
            elements={items.elements}
            drafts={drafts.boxes}
            selected={selected.has(node.id)}
            hint={t("wh_map_section_hint", { name: node.name })}
          />
        ))}
    </g>
  );
});

// The racks and pallet places where their names are readable: one rect each
// of those within the names' part of the world, carrying its id, code and
// colour (its fill and outline, its corners' rounding and the fill's
// strength come from the style sheet), made and patched outside React (see
// racks_layer.ts); their shelf lines and names are drawn by the layers above.
function RacksLayer({
  elements,
  drafts,
  selected,
  heatmap,
  within,
}: {
  elements: readonly MapNode[];
  drafts: ReadonlyMap<number, Box>;
  selected: ReadonlySet<number>;
  heatmap: boolean;
  within: Box;
}) {
  const layer = useRef<SVGGElement>(null);
  const racks = useRef<Racks>(null);
  useLayoutEffect(() => {
    racks.current ??= no_racks();
    draw_racks(layer.current!, racks.current, elements, drafts, selected, heatmap, within);
  }, [elements, drafts, selected, heatmap, within]);
  return <g ref={layer} className="whm-racks" />;
}

// The racks and pallet places below that zoom: one path per colour; a press
// on them is told apart by its position (the canvas's `rack_at`).
function RackShapes({ elements, drafts, heatmap }: { elements: readonly MapNode[]; drafts: ReadonlyMap<number, Box>; heatmap: boolean }) {
  return (
    <g className="whm-racks">
      <ColourPaths
        elements={elements}
        drafts={drafts}
        heatmap={heatmap}
        shape={rack_outline}
        path={(key, color, d) => <path key={key} className="whm-rack-shapes" data-racks="" d={d} color={color} />}
      />
    </g>
  );
}

// A shape of every element as one path per colour (colour_paths): the still
// ones laid out once per change of the items, those being moved or resized
// again on every step of the gesture. `shape` is a function of the module
// (its identity is part of the still paths' key).
function ColourPaths({
  elements,
  drafts,
  heatmap,
  shape,
  path,
}: {
  elements: readonly MapNode[];
  drafts: ReadonlyMap<number, Box>;
  heatmap: boolean;
  shape: (node: MapNode, box: Box) => string;
  path: (key: string, color: string, d: string) => ReactNode;
}) {
  const moving_ids = [...drafts.keys()].join(" ");
  // The still paths depend on which elements move, not on where they are.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const still = useMemo(() => colour_paths(elements, drafts, heatmap, false, shape), [elements, heatmap, moving_ids, shape]);
  const moving = drafts.size === 0 ? null : colour_paths(elements, drafts, heatmap, true, shape);
  return (
    <>
      {[...still].map(([color, d]) => path(`s${color}`, color, d))}
      {moving && [...moving].map(([color, d]) => path(`m${color}`, color, d))}
    </>
  );
}

// The shelf lines of a rack (none for a single shelf).
function shelf_lines(node: MapNode, { x, y, width, height }: Box): string {
  const shelves = node.kind === "rack" ? Math.min(20, meta_count(node, "shelves")) - 1 : 0;
  let lines = "";
  if (shelves > 0) {
    const across = width >= height;
    for (let i = 1; i <= shelves; i += 1) {
      const at = i / (shelves + 1);
      lines += across ? `M${x + width * at} ${y}v${height}` : `M${x} ${y + height * at}h${width}`;
    }
  }
  return lines;
}

// All the elements' shelf lines, one path per colour.
function ShelvesLayer({ elements, drafts, heatmap }: { elements: readonly MapNode[]; drafts: ReadonlyMap<number, Box>; heatmap: boolean }) {
  return (
    <g className="whm-shelves-layer">
      <ColourPaths
        elements={elements}
        drafts={drafts}
        heatmap={heatmap}
        shape={shelf_lines}
        path={(key, color, d) => <path key={key} className="whm-shelves" d={d} stroke={color} />}
      />
    </g>
  );
}

// The names (and a bin's tiers) of the elements within a part of the world.
function NamesLayer({ elements, drafts, within }: { elements: readonly MapNode[]; drafts: ReadonlyMap<number, Box>; within: Box }) {
  return (
    <g className="whm-names">
      {elements.map((node) => {
        const box = drafts.get(node.id) ?? node;
        if (!intersects(box, within)) return null;
        const { x, y, width, height } = box;
        const tiers = node.kind === "bin" ? Math.min(9, meta_count(node, "tiers")) : 1;
        return (
          <Fragment key={node.id}>
            <text x={x + width / 2} y={y + height / 2} className="whm-name">
              {node.name}
            </text>
            {tiers > 1 && (
              <text x={x + width - 6} y={y + 16} className="whm-tiers">
                ×{tiers}
              </text>
            )}
          </Fragment>
        );
      })}
    </g>
  );
}

const TextShape = memo(function TextShape({ node, box, selected }: { node: MapNode; box?: Box; selected: boolean }) {
  const { x, y, width, height } = box ?? node;
  const own = node.color.startsWith("#") && node.color.toLowerCase() !== "#6c5fc7";
  return (
    <g className={`whm-text${selected ? " whm-selected" : ""}`} data-id={node.id} data-code={node.code}>
      <rect x={x} y={y} width={width} height={height} className="whm-text-box" />
      <text x={x} y={y + height * 0.82} style={{ fontSize: height, fill: own ? node.color : "var(--text)" }}>
        {node.name || "Napis"}
      </text>
    </g>
  );
});

const WallShape = memo(function WallShape({ node, pts, selected }: { node: MapNode; pts?: Point[]; selected: boolean }) {
  const points = pts ?? wall_points(node);
  const className = `whm-wall${selected ? " whm-selected" : ""}`;
  if (points.length < 2)
    return (
      <g className={className} data-id={node.id} data-code={node.code}>
        <rect x={node.x} y={node.y} width={node.width} height={node.height} />
      </g>
    );
  const closed = Boolean(node.meta?.closed) && points.length >= 3;
  const d = `M ${points.map((p) => p.join(" ")).join(" L ")}${closed ? " Z" : ""}`;
  return (
    <g className={className} data-id={node.id} data-code={node.code}>
      <path d={d} strokeWidth={WALL_STROKE} style={{ stroke: node.color }} />
    </g>
  );
});

const SectionShape = memo(function SectionShape({
  node,
  box,
  elements,
  drafts,
  selected,
  hint,
}: {
  node: MapNode;
  box?: Box;
  elements: readonly MapNode[];
  drafts: ReadonlyMap<number, Box>;
  selected: boolean;
  hint: string;
}) {
  const inside = useMemo(
    () => elements.filter((element) => element.parentId === node.id).map((element) => drafts.get(element.id) ?? element),
    [elements, drafts, node.id],
  );
  const d = useMemo(() => section_outline_path(inside), [inside]);
  const own = box ?? node;
  const className = `whm-section${selected ? " whm-selected" : ""}`;
  if (inside.length === 0)
    return (
      <g className={className} data-id={node.id} data-code={node.code} style={{ color: node.color }}>
        <rect x={own.x} y={own.y} width={own.width} height={own.height} className="whm-section-box" />
        <text x={own.x + 8} y={own.y + 20} className="whm-section-name">
          {node.name}
        </text>
      </g>
    );
  let left = Infinity;
  let top = Infinity;
  for (const b of inside) {
    left = Math.min(left, b.x);
    top = Math.min(top, b.y);
  }
  return (
    <g className={className} data-id={node.id} data-code={node.code} style={{ color: node.color }}>
      <path d={d} className="whm-section-outline" />
      <g className="whm-section-tag">
        <rect x={left} y={top - 26} width={Math.max(60, hint.length * 8 + 16)} height={22} rx={4} />
        <text x={left + 8} y={top - 10}>
          {hint}
        </text>
      </g>
    </g>
  );
});

function meta_count(node: MapNode, key: "shelves" | "tiers"): number {
  const value = Number(node.meta?.[key]);
  return Number.isFinite(value) && value >= 1 ? Math.floor(value) : 1;
}

// Handles of the selected items, sized in screen pixels: the corners and
// segment middles of a selected wall in edit mode, and an outline of every
// selected box.
function SelectionLayer({ items, drafts, selected, edit_mode, zoom }: LayerProps & { zoom: number }) {
  if (selected.size === 0) return null;
  const radius = CORNER_HANDLE / 2 / zoom;
  const walls = items.walls.filter((node) => selected.has(node.id));
  const others = items.editable.filter(
    (node) => selected.has(node.id) && !is_wall(node) && (is_element(node) || is_text(node) || is_section(node)),
  );
  return (
    <g className="whm-selection">
      {others.map((node) => {
        const box = drafts.boxes.get(node.id) ?? node;
        const sized = edit_mode && (!is_section(node) || !items.elements.some((element) => element.parentId === node.id));
        const handle = RESIZE_HANDLE / zoom;
        return (
          <g key={node.id}>
            <rect
              className="whm-selection-box"
              x={box.x - 3 / zoom}
              y={box.y - 3 / zoom}
              width={box.width + 6 / zoom}
              height={box.height + 6 / zoom}
              strokeWidth={2 / zoom}
            />
            {sized && (
              <rect
                className="whm-resize"
                data-handle="resize"
                data-for={node.id}
                x={box.x + box.width - handle / 2}
                y={box.y + box.height - handle / 2}
                width={handle}
                height={handle}
                strokeWidth={1.5 / zoom}
              />
            )}
          </g>
        );
      })}
      {edit_mode &&
        walls.map((node) => {
          const pts = drafts.walls.get(node.id) ?? wall_points(node);
          const closed = Boolean(node.meta?.closed) && pts.length >= 3;
          const segments = closed ? pts.length : pts.length - 1;
          return (
            <g key={node.id}>
              {Array.from({ length: Math.max(0, segments) }, (_, i) => {
                const a = pts[i];
                const b = pts[(i + 1) % pts.length];
                return (
                  <circle
                    key={`m${i}`}
                    className="whm-middle"
                    data-handle="middle"
                    data-for={node.id}
                    data-index={i}
                    cx={(a[0] + b[0]) / 2}
                    cy={(a[1] + b[1]) / 2}
                    r={radius * 0.7}
                  />
                );
              })}
              {pts.map((p, i) => (
                <circle
                  key={`c${i}`}
                  className="whm-corner"
                  data-handle="corner"
                  data-for={node.id}
                  data-index={i}
                  cx={p[0]}
                  cy={p[1]}
                  r={radius}
                />
              ))}
            </g>
          );
        })}
    </g>
  );
}
