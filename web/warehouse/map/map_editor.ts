// The warehouse map editor's state and operations, apart from React: the
// map, the chosen building, the selection, the tools and toggles, the undo
// and redo stacks, the clipboard and the contents panel. Every edit is saved
// at once through the stock service; the editor keeps nothing unsaved beyond
// the gesture the canvas holds.
//
// Invariants:
//   1. Every action that calls commands runs through `run`: busy on, the
//      error cleared, the action, its failure kept as the error, busy off.
//   2. An undo step refers to locations by the id they had when it was
//      recorded; re-creating a location (undo of a delete, redo of a
//      creation) gives it a new id, recorded in `aliases`, through which
//      every step resolves its ids.
//   3. Moving an element to another parent re-prefixes its code by writing
//      the same location with the new code: the stock service carries the
//      goods placed at the old code along in the same write, so no goods are
//      left at a code that no longer exists.
//   4. A delete of several locations is all or nothing: the map is read
//      again and every location checked for goods before the first call; a
//      location holding goods refuses the whole delete with its code. A
//      call that still fails midway undoes the calls already made, in
//      reverse order, before the failure is shown.
import type { ContentRow, MapApi } from "./api";
import {
  children_of,
  codes_holding_goods,
  compact_grid_conversion,
  default_size,
  descendants_deepest_first,
  families,
  free_code,
  input_of,
  is_container,
  is_element,
  is_section,
  is_wall,
  KIND_PREFIX,
  node_of,
  PALETTE,
  PASTE_OFFSET,
  paste_prefix,
  points_box,
  reprefixed_code,
  same_code,
  SECTION_MARGIN,
  snap,
  taken_codes,
  TEXT_COLOR,
  two_digits,
  UNDO_LIMIT,
  WALL_COLOR,
  bounding_box,
  wall_points,
  clear_of_walls,
  type Kind,
  type LocationInput,
  type LocationMap,
  type MapNode,
  type Point,
} from "./map_model";

export type Tool = "select" | "wall" | "text" | "marquee";

// A refusal the editor decides itself (a message key and its parameters);
// a command's failure is kept as its value and turned into text when shown.
export type EditorError = { failure: unknown } | { key: string; params?: Record<string, string | number> };

export interface EditorState {
  map: LocationMap | null;
  load_failed: boolean;
  building_id: number | null;
  selection: number[];
  tool: Tool;
  edit_mode: boolean;
  heatmap: boolean;
  overlays: boolean;
  busy: boolean;
  error: EditorError | null;
  can_undo: boolean;
  can_redo: boolean;
  clipboard_size: number;
  contents: { code: string; rows: ContentRow[] | null } | null;
}

// An element's move to another parent: its whole input before and after.
interface Move {
  id: number;
  before: LocationInput;
  after: LocationInput;
}

interface Step {
  undo: () => Promise<void>;
  redo: () => Promise<void>;
}

export interface EditorDeps {
  api: MapApi;
  // The dictionary's name of a kind ("Regał", "Paleta", "Strefa").
  kind_name: (kind: Kind) => string;
  wall_name: () => string;
  // Told after a saved change that can alter where products lie.
  on_locations_changed?: () => void;
}

// The change of one location in a gesture: the fields that changed.
export interface GestureChange {
  id: number;
  changes: Partial<LocationInput>;
}

export class MapEditor {
  private state: EditorState = {
    map: null,
    load_failed: false,
    building_id: null,
    selection: [],
    tool: "select",
    edit_mode: true,
    heatmap: false,
    overlays: true,
    busy: false,
    error: null,
    can_undo: false,
    can_redo: false,
    clipboard_size: 0,
    contents: null,
  };
  private readonly listeners = new Set<() => void>();
  private undo_stack: Step[] = [];
  private redo_stack: Step[] = [];
  private readonly aliases = new Map<number, number>();
  private clipboard: MapNode[] = [];
  private converted = false;
  private contents_request = 0;

  constructor(private readonly deps: EditorDeps) {}

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  get_state = () => this.state;

  private set(changes: Partial<EditorState>) {
    this.state = { ...this.state, ...changes };
    for (const listener of [...this.listeners]) listener();
  }

  private get nodes(): MapNode[] {
    return this.state.map?.nodes ?? [];
  }

  private resolve(id: number): number {
    let current = id;
    for (let guard = 0; guard < 1000 && this.aliases.has(current); guard += 1) current = this.aliases.get(current)!;
    return current;
  }

  private node(id: number): MapNode | undefined {
    const resolved = this.resolve(id);
    return this.nodes.find((node) => node.id === resolved);
  }

  building(): MapNode | undefined {
    return this.state.building_id === null ? undefined : this.node(this.state.building_id);
  }

  families() {
    return families(this.nodes, this.state.building_id);
  }

  // The active item: the last selected one, when it is not a building or warehouse.
  active(): MapNode | undefined {
    const last = this.state.selection.at(-1);
    const node = last === undefined ? undefined : this.node(last);
    return node && !is_container(node) ? node : undefined;
  }

  selected_nodes(): MapNode[] {
    return this.state.selection.map((id) => this.node(id)).filter((node): node is MapNode => node !== undefined);
  }

  // Invariant 1.
  private async run(action: () => Promise<void>): Promise<boolean> {
    this.set({ busy: true, error: null });
    try {
      await action();
      return true;
    } catch (failure) {
      this.set({ error: is_editor_error(failure) ? failure : { failure } });
      return false;
    } finally {
      this.set({ busy: false });
    }
  }

  // ---- loading ----

  async load(): Promise<void> {
    try {
      let map = await this.deps.api.load();
      if (!this.converted) {
        this.converted = true;
        const converted = compact_grid_conversion(map.nodes);
        let any = false;
        for (const input of converted) {
          try {
            await this.deps.api.upsert(input);
            any = true;
          } catch {
            // The conversion is best effort: an item left unconverted stays where it was.
          }
        }
        if (any) map = await this.deps.api.load();
      }
      this.accept_map(map);
    } catch (failure) {
      this.set({ error: { failure }, load_failed: this.state.map === null });
    }
  }

  private accept_map(map: LocationMap) {
    const buildings = map.nodes.filter((node) => node.kind === "building");
    const current = this.state.building_id === null ? undefined : this.resolve(this.state.building_id);
    const building_id = buildings.some((node) => node.id === current) ? current! : (buildings[0]?.id ?? null);
    const ids = new Set(map.nodes.map((node) => node.id));
    const selection =
      building_id === this.state.building_id ? this.state.selection.map((id) => this.resolve(id)).filter((id) => ids.has(id)) : [];
    this.set({ map, error: null, load_failed: false, building_id, selection });
  }

  private async reload(): Promise<void> {
    const map = await this.deps.api.load();
    const error = this.state.error;
    this.accept_map(map);
    if (error) this.set({ error });
  }

  // Shows values at once, before they are saved.
  private patch(inputs: readonly LocationInput[]) {
    if (!this.state.map) return;
    const by_id = new Map(inputs.filter((input) => input.id !== null).map((input) => [input.id!, input]));
    const nodes = this.nodes.map((node) => {
      const input = by_id.get(node.id);
      return input ? { ...node, ...input, id: node.id } : node;
    });
    this.set({ map: { ...this.state.map, nodes } });
  }

  private changed() {
    this.deps.on_locations_changed?.();
  }

  // ---- undo and redo ----

  private record(step: Step) {
    this.undo_stack.push(step);
    if (this.undo_stack.length > UNDO_LIMIT) this.undo_stack.splice(0, this.undo_stack.length - UNDO_LIMIT);
    this.redo_stack = [];
    this.set({ can_undo: true, can_redo: false });
  }

  private clear_history() {
    this.undo_stack = [];
    this.redo_stack = [];
    this.set({ can_undo: false, can_redo: false });
  }

  undo_depth = () => this.undo_stack.length;

  async undo(): Promise<void> {
    const step = this.undo_stack.pop();
    if (!step) return;
    this.redo_stack.push(step);
    this.set({ can_undo: this.undo_stack.length > 0, can_redo: true });
    await this.run(async () => {
      try {
        await step.undo();
      } finally {
        await this.reload();
        this.changed();
      }
    });
  }

  async redo(): Promise<void> {
    const step = this.redo_stack.pop();
    if (!step) return;
    this.undo_stack.push(step);
    this.set({ can_undo: true, can_redo: this.redo_stack.length > 0 });
    await this.run(async () => {
      try {
        await step.redo();
      } finally {
        await this.reload();
        this.changed();
      }
    });
  }

  // ---- plain state ----

  choose_building(id: number) {
    this.set({ building_id: id, selection: [], contents: null, tool: "select" });
  }

  select(ids: number[]) {
    const before = this.active()?.id;
    this.set({ selection: ids });
    if (this.active()?.id !== before) this.set({ contents: null });
  }

  toggle_in_selection(id: number) {
    const selection = this.state.selection.includes(id)
      ? this.state.selection.filter((other) => other !== id)
      : [...this.state.selection, id];
    this.select(selection);
  }

  set_tool(tool: Tool) {
    this.set({ tool });
  }

  set_edit_mode(edit_mode: boolean) {
    this.set({ edit_mode, tool: edit_mode ? this.state.tool : "select" });
  }

  toggle_heatmap() {
    this.set({ heatmap: !this.state.heatmap });
  }

  toggle_overlays() {
    this.set({ overlays: !this.state.overlays });
  }

  clear_error() {
    this.set({ error: null });
  }

  // ---- creating ----

  // Creates one location as an undo step (undo deletes it, redo creates it again).
  private async create_step(input: LocationInput): Promise<number> {
    let id = await this.deps.api.upsert(input);
    const first = id;
    this.record({
      undo: async () => {
        await this.deps.api.remove(this.resolve(first));
      },
      redo: async () => {
        const again = await this.deps.api.upsert({ ...input, parentId: input.parentId === null ? null : this.resolve(input.parentId) });
        this.aliases.set(this.resolve(first), again);
        id = again;
      },
    });
    return id;
  }

  async add_yard(): Promise<void> {
    await this.run(async () => {
      const buildings = this.nodes.filter((node) => node.kind === "building");
      const warehouse = this.nodes.find((node) => node.kind === "warehouse");
      const n = buildings.length + 1;
      const input: LocationInput = {
        id: null,
        parentId: warehouse?.id ?? null,
        kind: "building",
        name: `Podwórko ${n}`,
        code: `P${n}`,
        color: PALETTE[n % 8],
        capacity: 0,
        pickable: false,
        priority: n * 10,
        x: 0,
        y: 0,
        width: 100,
        height: 100,
        shape: "rect",
        rotation: 0,
        meta: null,
      };
      const id = await this.create_step(input);
      await this.reload();
      this.set({ building_id: id, selection: [], contents: null });
    });
  }

  // A rack, pallet place or section from the palette, centred on `center`
  // (the visible canvas's centre in world units).
  async add_item(kind: "rack" | "bin" | "zone", center: { x: number; y: number }): Promise<void> {
    const building = this.building();
    if (!building) return;
    await this.run(async () => {
      const family = this.families();
      const n = (kind === "zone" ? family.sections.length : family.elements.filter((node) => node.kind === kind).length) + 1;
      const size = default_size(kind);
      const shift = ((n - 1) % 5) * 32;
      // A rack or pallet place never lands on a wall.
      const walls = family.walls.map((wall) => ({ points: wall_points(wall), closed: wall.meta?.closed === true }));
      const wanted = { x: snap(center.x - size.width / 2) + shift, y: snap(center.y - size.height / 2) + shift, ...size };
      const place = kind === "zone" ? wanted : clear_of_walls(wanted, walls);
      const input: LocationInput = {
        id: null,
        parentId: building.id,
        kind,
        name: `${this.deps.kind_name(kind)} ${n}`,
        code: `${building.code}-${KIND_PREFIX[kind]}${two_digits(n)}`,
        color: kind === "zone" ? PALETTE[(n + 2) % 8] : building.color,
        capacity: kind === "rack" ? 40 : kind === "bin" ? 1 : 0,
        pickable: kind !== "zone",
        priority: kind === "zone" ? n : 100 + n,
        x: place.x,
        y: place.y,
        ...size,
        shape: "rect",
        rotation: 0,
        meta: null,
      };
      const id = await this.create_step(input);
      await this.reload();
      this.select([id]);
    });
  }

  async add_text(point: { x: number; y: number }): Promise<void> {
    const building = this.building();
    this.set({ tool: "select" });
    if (!building) return;
    await this.run(async () => {
      const n = this.families().texts.length + 1;
      const id = await this.create_step({
        id: null,
        parentId: building.id,
        kind: "zone",
        name: "Napis",
        code: `${building.code}-T${two_digits(n)}`,
        color: TEXT_COLOR,
        capacity: 0,
        pickable: false,
        priority: 800 + n,
        x: snap(point.x),
        y: snap(point.y),
        width: 240,
        height: 40,
        shape: "text",
        rotation: 0,
        meta: null,
      });
      await this.reload();
      this.select([id]);
    });
  }

  async add_wall(points: Point[], closed: boolean): Promise<void> {
    const building = this.building();
    this.set({ tool: "select" });
    if (!building || points.length < 2) return;
    await this.run(async () => {
      const n = this.families().walls.length + 1;
      const box = points_box(points);
      const id = await this.create_step({
        id: null,
        parentId: building.id,
        kind: "zone",
        name: this.deps.wall_name(),
        code: `${building.code}-W${two_digits(n)}`,
        color: WALL_COLOR,
        capacity: 0,
        pickable: false,
        priority: 900 + n,
        ...box,
        shape: "wall",
        rotation: 0,
        meta: { pts: points, closed },
      });
      await this.reload();
      this.select([id]);
    });
  }

  // ---- sections ----

  // Moves elements under `parent_id`, each re-prefixed by the parent's code
  // (invariant 3). Returns the moves made, for the undo step.
  private async move_elements(elements: readonly MapNode[], parent_id: number, parent_code: string, moves: Move[]) {
    const taken = taken_codes(this.nodes);
    for (const element of elements) {
      const code = reprefixed_code(element.code, parent_code, taken);
      if (code !== element.code) {
        taken.delete(element.code.trim().toUpperCase());
        taken.add(code.toUpperCase());
      }
      const before = input_of(element);
      const after = input_of(element, { parentId: parent_id, code });
      await this.deps.api.upsert(after);
      moves.push({ id: element.id, before, after });
    }
  }

  private async apply_moves(moves: readonly Move[], side: "before" | "after") {
    const ordered = side === "before" ? [...moves].reverse() : moves;
    for (const move of ordered) {
      const input = move[side];
      await this.deps.api.upsert({
        ...input,
        id: this.resolve(move.id),
        parentId: input.parentId === null ? null : this.resolve(input.parentId),
      });
    }
  }

  async create_section(): Promise<void> {
    const building = this.building();
    const elements = this.selected_nodes().filter(is_element);
    if (!building || elements.length < 2) return;
    await this.run(async () => {
      const n = this.families().sections.length + 1;
      const box = bounding_box(elements)!;
      const input: LocationInput = {
        id: null,
        parentId: building.id,
        kind: "zone",
        name: `Strefa ${n}`,
        code: `${building.code}-S${two_digits(n)}`,
        color: PALETTE[(n + 2) % 8],
        capacity: 0,
        pickable: false,
        priority: n,
        x: box.x - SECTION_MARGIN,
        y: box.y - SECTION_MARGIN,
        width: box.width + 2 * SECTION_MARGIN,
        height: box.height + 2 * SECTION_MARGIN,
        shape: "rect",
        rotation: 0,
        meta: null,
      };
      const first = await this.deps.api.upsert(input);
      const made: Move[] = [];
      try {
        await this.move_elements(elements, first, input.code, made);
      } finally {
        this.record({
          undo: async () => {
            await this.apply_moves(made, "before");
            await this.deps.api.remove(this.resolve(first));
          },
          redo: async () => {
            const again = await this.deps.api.upsert({ ...input, parentId: this.resolve(building.id) });
            this.aliases.set(this.resolve(first), again);
            await this.apply_moves(made, "after");
          },
        });
        await this.reload();
        this.changed();
      }
      this.select([first]);
    });
  }

  // Puts the selected elements into a section, or back under the building (null).
  async assign(section_id: number | null): Promise<void> {
    const building = this.building();
    if (!building) return;
    const target = section_id === null ? building : this.node(section_id);
    if (!target) return;
    const elements = this.selected_nodes().filter((node) => is_element(node) && node.parentId !== target.id);
    if (elements.length === 0) return;
    await this.run(async () => {
      const made: Move[] = [];
      try {
        await this.move_elements(elements, target.id, target.code, made);
      } finally {
        if (made.length > 0) this.record({ undo: () => this.apply_moves(made, "before"), redo: () => this.apply_moves(made, "after") });
        await this.reload();
        this.changed();
      }
    });
  }

  // ---- deleting ----

  // Reads the map again and refuses (invariant 4) when any of `codes` holds goods.
  private async check_no_goods(codes: readonly string[]) {
    const fresh = await this.deps.api.load();
    this.accept_map(fresh);
    const holding = codes_holding_goods(fresh.nodes, codes);
    if (holding.length > 0) throw { key: "wh_map_delete_refused", params: { codes: holding.join(", ") } } satisfies EditorError;
  }

  // Runs `steps` in order; when one fails, the inverses of those already made
  // run in reverse order (best effort) and the failure goes on.
  private async all_or_nothing(steps: readonly { run: () => Promise<void>; back: () => Promise<void> }[]) {
    const made: (() => Promise<void>)[] = [];
    for (const step of steps) {
      try {
        await step.run();
      } catch (failure) {
        for (const back of made.reverse()) {
          try {
            await back();
          } catch {
            // The reload after this shows whatever could not be put back.
          }
        }
        throw failure;
      }
      made.push(step.back);
    }
  }

  async delete_selected(): Promise<void> {
    const building = this.building();
    const chosen = this.selected_nodes().filter((node) => !is_container(node));
    if (!building || chosen.length === 0) return;
    await this.run(async () => {
      await this.check_no_goods(chosen.map((node) => node.code));
      // Fresh values of the chosen items and, for each section, its elements.
      const items = chosen.map((node) => this.node(node.id)).filter((node): node is MapNode => node !== undefined);
      const plan = items.map((node) => ({
        id: node.id,
        input: input_of(node, { id: null }),
        elements: is_section(node)
          ? children_of(this.nodes, node.id).filter((child) => is_element(child) && !chosen.some((c) => c.id === child.id))
          : [],
      }));
      const building_id = building.id;
      // Moves the remembered elements out of (or back into) their section, codes unchanged.
      const move = async (entry: (typeof plan)[number], parent: number) => {
        for (const element of entry.elements)
          await this.deps.api.upsert(input_of(element, { id: this.resolve(element.id), parentId: parent }));
      };
      const recreate = async (entry: (typeof plan)[number]) => {
        const again = await this.deps.api.upsert({
          ...entry.input,
          parentId: entry.input.parentId === null ? null : this.resolve(entry.input.parentId),
        });
        this.aliases.set(this.resolve(entry.id), again);
        await move(entry, again);
      };
      const remove = async (entry: (typeof plan)[number]) => {
        await move(entry, this.resolve(building_id));
        await this.deps.api.remove(this.resolve(entry.id));
      };
      try {
        await this.all_or_nothing(plan.map((entry) => ({ run: () => remove(entry), back: () => recreate(entry) })));
      } catch (failure) {
        await this.reload();
        throw failure;
      }
      this.record({
        undo: async () => {
          for (const entry of plan) await recreate(entry);
        },
        redo: async () => {
          for (const entry of plan) await remove(entry);
        },
      });
      this.set({ selection: [], contents: null });
      await this.reload();
      this.changed();
    });
  }

  // Every location below the yard (deepest first), then the yard; all or
  // nothing, and the history is emptied.
  async delete_yard(id: number): Promise<void> {
    const yard = this.node(id);
    if (!yard) return;
    await this.run(async () => {
      const below = descendants_deepest_first(this.nodes, yard.id);
      await this.check_no_goods([yard.code, ...below.map((node) => node.code)]);
      const order = [...descendants_deepest_first(this.nodes, yard.id), this.node(yard.id)!];
      // Re-created top-down, parents first, on the way back.
      const recreated = new Map<number, number>();
      try {
        await this.all_or_nothing(
          order.map((node) => ({
            run: () => this.deps.api.remove(node.id),
            back: async () => {
              const parent = node.parentId === null ? null : (recreated.get(node.parentId) ?? node.parentId);
              recreated.set(node.id, await this.deps.api.upsert(input_of(node, { id: null, parentId: parent })));
            },
          })),
        );
      } finally {
        this.clear_history();
        await this.reload();
        this.changed();
      }
      this.set({ selection: [], contents: null });
    });
  }

  // ---- copy, paste, duplicate ----

  copy() {
    this.clipboard = this.selected_nodes().filter((node) => !is_container(node));
    this.set({ clipboard_size: this.clipboard.length });
  }

  paste = () => this.paste_items(this.clipboard);

  duplicate = () => this.paste_items(this.selected_nodes().filter((node) => !is_container(node)));

  private async paste_items(items: readonly MapNode[]): Promise<void> {
    const building = this.building();
    if (!building || items.length === 0) return;
    await this.run(async () => {
      const taken = taken_codes(this.nodes);
      const inputs = items.map((item) => {
        const points = wall_points(item);
        return input_of(item, {
          id: null,
          parentId: building.id,
          code: free_code(building.code, paste_prefix(item), taken),
          x: item.x + PASTE_OFFSET,
          y: item.y + PASTE_OFFSET,
          meta:
            is_wall(item) && points.length > 0
              ? { ...item.meta, pts: points.map(([x, y]) => [x + PASTE_OFFSET, y + PASTE_OFFSET]) }
              : item.meta,
        });
      });
      const ids: number[] = [];
      try {
        for (const input of inputs) ids.push(await this.deps.api.upsert(input));
      } finally {
        const made = [...ids];
        if (made.length > 0)
          this.record({
            undo: async () => {
              for (const id of [...made].reverse()) await this.deps.api.remove(this.resolve(id));
            },
            redo: async () => {
              for (let i = 0; i < made.length; i += 1) {
                const again = await this.deps.api.upsert({ ...inputs[i], parentId: this.resolve(building.id) });
                this.aliases.set(this.resolve(made[i]), again);
              }
            },
          });
        await this.reload();
      }
      this.select(ids);
    });
  }

  // ---- changes ----

  // One undo step over the before and after values of each changed location;
  // the new values show at once; a failed save reloads the stored state.
  private async change_step(changes: readonly GestureChange[]): Promise<void> {
    const pairs = changes
      .map((change) => {
        const node = this.node(change.id);
        return node ? { id: node.id, before: input_of(node), after: input_of(node, change.changes) } : null;
      })
      .filter((pair): pair is NonNullable<typeof pair> => pair !== null);
    if (pairs.length === 0) return;
    const save = async (side: "before" | "after") => {
      for (const pair of pairs)
        await this.deps.api.upsert({
          ...pair[side],
          id: this.resolve(pair.id),
          parentId: pair[side].parentId === null ? null : this.resolve(pair[side].parentId!),
        });
    };
    this.record({ undo: () => save("before"), redo: () => save("after") });
    this.patch(pairs.map((pair) => pair.after));
    await this.run(async () => {
      try {
        await save("after");
      } catch (failure) {
        await this.reload().catch(() => undefined);
        throw failure;
      }
    });
  }

  // Called by the canvas when a move, resize or wall edit ends. A wall left
  // with fewer than 2 corners is deleted instead.
  async save_gesture(changes: readonly GestureChange[]): Promise<void> {
    const broken = changes.filter((change) => {
      const node = this.node(change.id);
      const meta = change.changes.meta;
      return node && is_wall(node) && meta && wall_points({ meta }).length < 2;
    });
    if (broken.length > 0) {
      this.select(broken.map((change) => change.id));
      await this.delete_selected();
      return;
    }
    await this.change_step(changes);
  }

  async change_active(changes: Partial<LocationInput>): Promise<void> {
    const active = this.active();
    if (!active) return;
    await this.change_step([{ id: active.id, changes }]);
  }

  // ---- the element dialog and the empty map (no undo steps) ----

  async save_element(input: LocationInput): Promise<boolean> {
    return this.run(async () => {
      const id = await this.deps.api.upsert(input);
      await this.reload();
      this.select([id]);
      this.changed();
    });
  }

  async delete_element(id: number): Promise<boolean> {
    return this.run(async () => {
      await this.deps.api.remove(this.resolve(id));
      this.set({ selection: [] });
      await this.reload();
      this.changed();
    });
  }

  async create_starter(): Promise<void> {
    await this.run(async () => {
      await this.deps.api.create_starter();
      await this.reload();
      this.changed();
    });
  }

  // ---- the contents panel ----

  async open_contents(): Promise<void> {
    const active = this.active();
    if (!active) return;
    const request = ++this.contents_request;
    this.set({ contents: { code: active.code, rows: null } });
    try {
      const rows = await this.deps.api.contents(active.code);
      if (request === this.contents_request && this.state.contents?.code === active.code)
        this.set({ contents: { code: active.code, rows } });
    } catch {
      // The panel stays at its loading text.
    }
  }

  close_contents() {
    this.contents_request += 1;
    this.set({ contents: null });
  }
}

function is_editor_error(value: unknown): value is EditorError {
  return value !== null && typeof value === "object" && "key" in value && typeof (value as { key: unknown }).key === "string";
}

// Codes of new items of the dialog: a rack under the building by default.
export function dialog_defaults(parent: MapNode | undefined, kind: Kind): LocationInput {
  return {
    id: null,
    parentId: parent?.id ?? null,
    kind,
    name: "",
    code: "",
    color: parent?.color ?? "#6c5fc7",
    capacity: 0,
    pickable: kind === "rack" || kind === "bin",
    priority: 100,
    x: 0,
    y: 0,
    ...default_size(kind),
    shape: "rect",
    rotation: 0,
    meta: null,
  };
}

export { node_of, same_code };
