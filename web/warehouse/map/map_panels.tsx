// The map editor's panels around the canvas: the yards list, the floor's
// head, the palette, the context bar of the selection, the contents panel,
// the element dialog and the yard deletion question.
import { useEffect, useMemo, useState } from "react";
import { error_text } from "../../bridge/call_command";
import { CommerceModal, FormField } from "../../shared/commerce/commerce";
import { useLanguage } from "../../i18n/language";
import type { EditorState, MapEditor, Tool } from "./map_editor";
import { dialog_defaults } from "./map_editor";
import {
  buildings_of,
  children_of,
  descendants_deepest_first,
  families,
  input_of,
  is_element,
  is_section,
  is_text,
  is_wall,
  same_code,
  yard_counts,
  type Kind,
  type LocationInput,
  type MapNode,
} from "./map_model";

type T = ReturnType<typeof useLanguage>["t"];

// Made as the module loads, while the map is still on its way: the first
// number format a page makes costs milliseconds (its locale's data), which
// the yards list would otherwise add to the map's first draw.
const NUMBERS = { pl: new Intl.NumberFormat("pl-PL"), en: new Intl.NumberFormat("en-GB") };

export function YardsPanel({ editor, state }: { editor: MapEditor; state: EditorState }) {
  const { t, language } = useLanguage();
  const nodes = state.map?.nodes;
  const buildings = useMemo(() => buildings_of(nodes ?? []), [nodes]);
  const counts = useMemo(() => yard_counts(nodes ?? []), [nodes]);
  const number = language === "en" ? NUMBERS.en : NUMBERS.pl;
  return (
    <aside className="whm-yards" aria-label={t("wh_map_yards")}>
      <h3>{t("wh_map_yards")}</h3>
      {buildings.map((building) => {
        const count = counts.get(building.id) ?? { racks: 0, pallets: 0, sections: 0 };
        return (
          <button
            key={building.id}
            type="button"
            className={`whm-yard${building.id === state.building_id ? " whm-yard-chosen" : ""}`}
            aria-pressed={building.id === state.building_id}
            onClick={() => editor.choose_building(building.id)}
          >
            <span className="whm-yard-bar" style={{ background: building.color }} />
            <span className="whm-yard-name">{building.name}</span>
            <span className="whm-yard-line">
              {t("wh_map_yard_counts", { racks: count.racks, pallets: count.pallets, sections: count.sections })}
            </span>
            <span className="whm-yard-line">{number.format(building.units)} szt.</span>
          </button>
        );
      })}
      <button type="button" className="btn btn-secondary" disabled={state.busy} onClick={() => void editor.add_yard()}>
        {t("wh_map_yard_add")}
      </button>
      {state.map && state.map.unassignedProducts > 0 && (
        <div className="whm-unassigned">
          {t("wh_map_unassigned", { n: state.map.unassignedProducts, units: number.format(state.map.unassignedUnits) })}
        </div>
      )}
    </aside>
  );
}

export function FloorHead({
  editor,
  state,
  on_delete_yard,
}: {
  editor: MapEditor;
  state: EditorState;
  on_delete_yard: (yard: MapNode) => void;
}) {
  const { t } = useLanguage();
  const building = editor.building();
  return (
    <div className="whm-head">
      {building ? (
        <div className="whm-head-yard">
          <span className="whm-yard-icon" style={{ background: building.color }} aria-hidden="true" />
          <strong>{building.name}</strong>
          <code>{building.code}</code>
          <button
            type="button"
            className="btn btn-ghost btn-icon"
            aria-label={t("wh_map_yard_delete")}
            title={t("wh_map_yard_delete")}
            disabled={state.busy}
            onClick={() => on_delete_yard(building)}
          >
            <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
              <path d="M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3" />
            </svg>
          </button>
        </div>
      ) : (
        <div className="whm-head-yard">{t("wh_map_yard_pick")}</div>
      )}
      <div className="whm-head-tools">
        <button type="button" className="btn btn-secondary" disabled={!state.can_undo || state.busy} onClick={() => void editor.undo()}>
          {t("wh_map_undo")}
        </button>
        <button type="button" className="btn btn-secondary" disabled={!state.can_redo || state.busy} onClick={() => void editor.redo()}>
          {t("wh_map_redo")}
        </button>
        <button type="button" className="btn btn-secondary" aria-pressed={state.overlays} onClick={() => editor.toggle_overlays()}>
          {t("wh_map_zones_toggle")}
        </button>
        <button type="button" className="btn btn-secondary" aria-pressed={state.heatmap} onClick={() => editor.toggle_heatmap()}>
          {t("wh_map_heatmap")}
        </button>
        <div className="whm-mode" role="group">
          <button
            type="button"
            className={`btn ${state.edit_mode ? "btn-ghost" : "btn-primary"}`}
            aria-pressed={!state.edit_mode}
            onClick={() => editor.set_edit_mode(false)}
          >
            {t("wh_map_mode_preview")}
          </button>
          <button
            type="button"
            className={`btn ${state.edit_mode ? "btn-primary" : "btn-ghost"}`}
            aria-pressed={state.edit_mode}
            onClick={() => editor.set_edit_mode(true)}
          >
            {t("wh_map_mode_edit")}
          </button>
        </div>
      </div>
    </div>
  );
}

export function Palette({
  editor,
  state,
  on_add,
  on_wall_button,
  on_custom,
}: {
  editor: MapEditor;
  state: EditorState;
  on_add: (kind: "rack" | "bin" | "zone") => void;
  on_wall_button: () => void;
  on_custom: () => void;
}) {
  const { t } = useLanguage();
  const none = state.building_id === null;
  const tool_button = (tool: Tool, label: string, on_click?: () => void) => (
    <button
      type="button"
      className={`btn ${state.tool === tool ? "btn-primary" : "btn-secondary"}`}
      aria-pressed={state.tool === tool}
      disabled={none}
      onClick={on_click ?? (() => editor.set_tool(state.tool === tool ? "select" : tool))}
    >
      {label}
    </button>
  );
  return (
    <div className="whm-palette" role="toolbar">
      <button type="button" className="btn btn-secondary" disabled={none || state.busy} onClick={() => on_add("rack")}>
        {t("wh_kind_rack")}
      </button>
      <button type="button" className="btn btn-secondary" disabled={none || state.busy} onClick={() => on_add("bin")}>
        {t("wh_kind_bin")}
      </button>
      <button type="button" className="btn btn-secondary" disabled={none || state.busy} onClick={() => on_add("zone")}>
        {t("wh_kind_zone")}
      </button>
      {tool_button("wall", t("wh_map_tool_wall"), on_wall_button)}
      {tool_button("text", t("wh_map_tool_text"))}
      {tool_button("marquee", t("wh_map_tool_marquee"))}
      <button type="button" className="btn btn-secondary" disabled={none} onClick={on_custom}>
        {t("wh_map_custom")}
      </button>
    </div>
  );
}

function SectionSelect({ editor, sections, current }: { editor: MapEditor; sections: MapNode[]; current: number | null }) {
  const { t } = useLanguage();
  if (sections.length === 0) return null;
  return (
    <select
      className="whm-to-section"
      aria-label={t("wh_map_to_section")}
      value=""
      onChange={(event) => {
        const value = event.target.value;
        if (value === "") return;
        void editor.assign(value === "building" ? null : Number(value));
      }}
    >
      <option value="">{t("wh_map_to_section")}</option>
      <option value="building" disabled={current === null}>
        {t("wh_map_no_section")}
      </option>
      {sections.map((section) => (
        <option key={section.id} value={section.id} disabled={section.id === current}>
          {section.name}
        </option>
      ))}
    </select>
  );
}

function Stepper({ label, value, on_change }: { label: string; value: number; on_change: (next: number) => void }) {
  return (
    <span className="whm-stepper" role="group" aria-label={label}>
      <span>{label}</span>
      <button type="button" className="btn btn-ghost btn-icon" aria-label={`${label} −`} onClick={() => on_change(value - 1)}>
        −
      </button>
      <output>{value}</output>
      <button type="button" className="btn btn-ghost btn-icon" aria-label={`${label} +`} onClick={() => on_change(value + 1)}>
        +
      </button>
    </span>
  );
}

function NameField({ editor, node }: { editor: MapEditor; node: MapNode }) {
  const { t } = useLanguage();
  const [value, set_value] = useState(node.name);
  useEffect(() => set_value(node.name), [node.id, node.name]);
  const save = () => {
    const trimmed = value.trim();
    if (trimmed !== "" && trimmed !== node.name) void editor.change_active({ name: trimmed });
  };
  return (
    <input
      className="whm-name-field"
      aria-label={t("wh_map_name")}
      value={value}
      placeholder={is_text(node) ? t("wh_map_text_placeholder") : undefined}
      onChange={(event) => set_value(event.target.value)}
      onBlur={save}
      onKeyDown={(event) => {
        if (event.key === "Enter") save();
      }}
    />
  );
}

const kind_icon = (node: MapNode) =>
  is_wall(node) ? "▬" : is_text(node) ? "T" : is_section(node) ? "▦" : node.kind === "rack" ? "▥" : "▢";

export function ContextBar({ editor, state, on_details }: { editor: MapEditor; state: EditorState; on_details: (node: MapNode) => void }) {
  const { t } = useLanguage();
  const nodes = state.map?.nodes ?? [];
  // Only a section choice needs the building's sections; the bar renders on
  // every change of the editor's state, most often with no choice to show.
  const sections = () => families(nodes, state.building_id).sections;
  const selected = editor.selected_nodes();
  const elements = selected.filter(is_element);
  const active = editor.active();
  const close = (
    <button type="button" className="btn btn-ghost btn-icon" aria-label={t("common_close")} onClick={() => editor.select([])}>
      ×
    </button>
  );
  const remove = (label: string = t("common_delete")) => (
    <button
      type="button"
      className="btn btn-danger"
      disabled={state.busy || !state.edit_mode}
      onClick={() => void editor.delete_selected()}
    >
      {label}
    </button>
  );
  if (elements.length >= 2)
    return (
      <div className="whm-context" role="region" aria-label={t("wh_map_selected_n", { n: elements.length })}>
        <strong>{t("wh_map_selected_n", { n: elements.length })}</strong>
        <button
          type="button"
          className="btn btn-primary"
          disabled={state.busy || !state.edit_mode}
          onClick={() => void editor.create_section()}
        >
          {t("wh_map_section_create")}
        </button>
        <SectionSelect editor={editor} sections={sections()} current={null} />
        {remove()}
        {close}
      </div>
    );
  if (!active) return null;
  const parent = nodes.find((node) => node.id === active.parentId);
  const in_section = parent && is_section(parent) ? parent : null;
  const meta_value = (key: string) => {
    const value = Number(active.meta?.[key]);
    return Number.isFinite(value) && value >= 1 ? Math.floor(value) : 1;
  };
  const set_meta = (key: string, next: number) => {
    const value = Math.min(40, Math.max(1, next));
    if (value !== meta_value(key)) void editor.change_active({ meta: { ...(active.meta ?? {}), [key]: value } });
  };
  const section_elements = is_section(active) ? children_of(nodes, active.id).filter(is_element).length : 0;
  return (
    <div className="whm-context" role="region" aria-label={active.name}>
      <span className="whm-context-icon" aria-hidden="true">
        {kind_icon(active)}
      </span>
      {!is_wall(active) && <NameField key={active.id} editor={editor} node={active} />}
      {!is_wall(active) && !is_text(active) && <code className="whm-context-code">{active.code}</code>}
      {is_element(active) && (
        <Stepper
          label={t("wh_map_pallet_places")}
          value={active.capacity}
          on_change={(next) => next >= 0 && next !== active.capacity && void editor.change_active({ capacity: next })}
        />
      )}
      {active.kind === "rack" && is_element(active) && (
        <Stepper label={t("wh_map_shelves")} value={meta_value("shelves")} on_change={(next) => set_meta("shelves", next)} />
      )}
      {active.kind === "bin" && is_element(active) && (
        <Stepper label={t("wh_map_pallet_levels")} value={meta_value("tiers")} on_change={(next) => set_meta("tiers", next)} />
      )}
      {is_element(active) &&
        (in_section ? (
          <button
            type="button"
            className="btn btn-secondary"
            disabled={state.busy || !state.edit_mode}
            onClick={() => void editor.assign(null)}
          >
            {t("wh_map_section_detach", { name: in_section.name })}
          </button>
        ) : (
          <SectionSelect editor={editor} sections={sections()} current={null} />
        ))}
      {(is_element(active) || is_section(active)) && (
        <button
          type="button"
          className="btn btn-secondary"
          aria-expanded={state.contents !== null}
          onClick={() => (state.contents ? editor.close_contents() : void editor.open_contents())}
        >
          {t("wh_map_contents")} · {t("wh_pcs_n", { n: active.units })}
        </button>
      )}
      {is_section(active) && (
        <>
          <button
            type="button"
            className="btn btn-secondary"
            aria-pressed={active.pickable}
            disabled={state.busy}
            onClick={() => void editor.change_active({ pickable: !active.pickable })}
          >
            {t(active.pickable ? "wh_map_pickable_on" : "wh_map_pickable_off")}
          </button>
          <span className="whm-context-count">{t("wh_map_elements_short", { n: section_elements })}</span>
        </>
      )}
      {!is_wall(active) && !is_text(active) && (
        <button type="button" className="btn btn-secondary" onClick={() => on_details(active)}>
          {t("wh_map_edit_details")}
        </button>
      )}
      {remove(is_section(active) ? t("wh_map_section_delete") : t("common_delete"))}
      {close}
    </div>
  );
}

export function ContentsPanel({ state }: { state: EditorState }) {
  const { t } = useLanguage();
  const contents = state.contents;
  if (!contents) return null;
  return (
    <section className="whm-contents" aria-label={t("wh_map_contents")}>
      <h4>{t("wh_map_contents")}</h4>
      {contents.rows === null ? (
        <div>{t("common_loading")}</div>
      ) : contents.rows.length === 0 ? (
        <div>{t("wh_map_contents_empty")}</div>
      ) : (
        <ul>
          {contents.rows.map((row) => (
            <li key={`${row.productId}:${row.code}`}>
              <span className="whm-contents-name">{row.name}</span>
              <code>{same_code(row.code, contents.code) ? row.sku : row.code}</code>
              <span>{t("wh_pcs_n", { n: row.qty })}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

const KIND_KEYS: Record<Kind, string> = {
  warehouse: "wh_kind_building",
  building: "wh_kind_building",
  zone: "wh_kind_zone",
  rack: "wh_kind_rack",
  bin: "wh_kind_bin",
};
export const kind_name = (t: T, kind: Kind) => t(KIND_KEYS[kind]);

// The element dialog: a new rack under the building ("Własny…") or the
// details of an existing item. Not an undo step.
export function ElementDialog({
  editor,
  state,
  node,
  on_close,
}: {
  editor: MapEditor;
  state: EditorState;
  node: MapNode | null;
  on_close: () => void;
}) {
  const { t } = useLanguage();
  const building = editor.building();
  const [input, set_input] = useState<LocationInput>(() => (node ? input_of(node) : dialog_defaults(building, "rack")));
  const kinds: Kind[] = input.kind === "building" ? ["building"] : ["rack", "bin", "zone"];
  const update = (changes: Partial<LocationInput>) => set_input((current) => ({ ...current, ...changes }));
  const can_save = input.name.trim() !== "" && input.code.trim() !== "";
  return (
    <CommerceModal title={`${t(node ? "wh_map_edit" : "wh_map_new_element")} · ${kind_name(t, input.kind)}`} on_close={on_close}>
      <div className="whm-dialog">
        {state.error && <ErrorBanner state={state} />}
        <FormField label={t("wh_map_name")}>
          <input value={input.name} placeholder={t("wh_map_name_placeholder")} onChange={(event) => update({ name: event.target.value })} />
        </FormField>
        <FormField label={t("wh_map_code")}>
          <input value={input.code} placeholder="H1-R01" className="whm-mono" onChange={(event) => update({ code: event.target.value })} />
        </FormField>
        <FormField label={t("wh_map_kind")}>
          <select
            value={input.kind}
            onChange={(event) => update({ kind: event.target.value as Kind, pickable: event.target.value !== "zone" })}
          >
            {kinds.map((kind) => (
              <option key={kind} value={kind}>
                {kind_name(t, kind)}
              </option>
            ))}
          </select>
        </FormField>
        <FormField label={t("wh_map_capacity_label")}>
          <input
            type="number"
            min={0}
            value={input.capacity}
            onChange={(event) => update({ capacity: Math.max(0, Math.floor(Number(event.target.value) || 0)) })}
          />
        </FormField>
        <FormField label={t("wh_map_color")}>
          <span className="whm-color">
            <input
              type="color"
              value={/^#[0-9a-f]{6}$/i.test(input.color) ? input.color : "#6c5fc7"}
              onChange={(event) => update({ color: event.target.value })}
            />
            <input value={input.color} onChange={(event) => update({ color: event.target.value })} />
          </span>
        </FormField>
        <label className="whm-check">
          <input type="checkbox" checked={input.pickable} onChange={(event) => update({ pickable: event.target.checked })} />
          {t("wh_map_pickable")}
        </label>
        <div className="whm-dialog-actions">
          {node && (
            <button
              type="button"
              className="btn btn-danger"
              disabled={state.busy}
              onClick={async () => {
                if (await editor.delete_element(node.id)) on_close();
              }}
            >
              {t("common_delete")}
            </button>
          )}
          <button type="button" className="btn btn-secondary" onClick={on_close}>
            {t("common_cancel")}
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={!can_save || state.busy}
            onClick={async () => {
              if (await editor.save_element(input)) on_close();
            }}
          >
            {t("common_save")}
          </button>
        </div>
      </div>
    </CommerceModal>
  );
}

export function YardDeleteDialog({
  editor,
  state,
  yard,
  on_close,
}: {
  editor: MapEditor;
  state: EditorState;
  yard: MapNode;
  on_close: () => void;
}) {
  const { t } = useLanguage();
  const count = descendants_deepest_first(state.map?.nodes ?? [], yard.id).length;
  return (
    <CommerceModal title={t("wh_map_yard_delete_title", { name: yard.name })} on_close={on_close}>
      <div className="whm-dialog">
        <p>{count > 0 ? t("wh_map_yard_delete_body", { n: t("wh_map_elements_n", { n: count }) }) : t("wh_map_yard_empty")}</p>
        <div className="whm-dialog-actions">
          <button type="button" className="btn btn-secondary" onClick={on_close}>
            {t("common_cancel")}
          </button>
          <button
            type="button"
            className="btn btn-danger"
            disabled={state.busy}
            onClick={() => {
              on_close();
              void editor.delete_yard(yard.id);
            }}
          >
            {t("common_delete")}
          </button>
        </div>
      </div>
    </CommerceModal>
  );
}

export function error_message(state: EditorState, t: T): string {
  const error = state.error;
  if (!error) return "";
  if ("key" in error) return t(error.key, error.params);
  return error_text(error.failure, t);
}

export function ErrorBanner({ state }: { state: EditorState }) {
  const { t } = useLanguage();
  return (
    <div className="whm-error" role="alert">
      {error_message(state, t)}
    </div>
  );
}
