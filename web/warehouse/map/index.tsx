// The map tab of the warehouse view: the storage plan's editor around its
// canvas. It loads the map itself and keeps its own state; unmounting it
// forgets the view, the selection and the undo history.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useLanguage } from "../../i18n/language";
import { EmptyState } from "../../shared/commerce/commerce";
import { map_api, type MapApi } from "./api";
import { MapCanvas, type CanvasHandle } from "./map_canvas";
import { MapEditor } from "./map_editor";
import { families, type MapNode } from "./map_model";
import {
  ContentsPanel,
  ContextBar,
  ElementDialog,
  ErrorBanner,
  FloorHead,
  kind_name,
  Palette,
  YardDeleteDialog,
  YardsPanel,
} from "./map_panels";
import "./map.css";

export interface WarehouseMapPanelProps {
  // Told after a saved change that can alter where products lie (a code
  // re-prefix carrying placements, deleted locations, a new starter map).
  onLocationsChanged?: () => void;
  // The commands; tests hand in their own.
  api?: MapApi;
}

export function WarehouseMapPanel({ onLocationsChanged, api = map_api }: WarehouseMapPanelProps) {
  const { t } = useLanguage();
  const told = useRef(onLocationsChanged);
  told.current = onLocationsChanged;
  const t_ref = useRef(t);
  t_ref.current = t;
  const [editor] = useState(
    () =>
      new MapEditor({
        api,
        kind_name: (kind) => kind_name(t_ref.current, kind),
        wall_name: () => t_ref.current("wh_map_wall_default_name"),
        on_locations_changed: () => told.current?.(),
      }),
  );
  const state = useSyncExternalStore(editor.subscribe, editor.get_state);
  const canvas = useRef<CanvasHandle>(null);
  const [dialog, set_dialog] = useState<{ node: MapNode | null } | null>(null);
  const [yard_to_delete, set_yard_to_delete] = useState<MapNode | null>(null);

  useEffect(() => {
    void editor.load();
  }, [editor]);

  const nodes = state.map?.nodes;
  const items = useMemo(() => families(nodes ?? [], state.building_id), [nodes, state.building_id]);
  const building = useMemo(() => nodes?.find((node) => node.id === state.building_id), [nodes, state.building_id]);

  // The editor's keys, ignored while the focus is in a field.
  useEffect(() => {
    const on_key = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (
        target &&
        (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.tagName === "SELECT" || target.isContentEditable)
      )
        return;
      if (dialog || yard_to_delete) return;
      const current = editor.get_state();
      const modifier = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (modifier && key === "z") {
        event.preventDefault();
        void (event.shiftKey ? editor.redo() : editor.undo());
      } else if (modifier && key === "y") {
        event.preventDefault();
        void editor.redo();
      } else if (modifier && key === "c") {
        editor.copy();
      } else if (modifier && key === "v") {
        event.preventDefault();
        void editor.paste();
      } else if (modifier && key === "d") {
        event.preventDefault();
        void editor.duplicate();
      } else if (event.key === "Escape") {
        if (canvas.current?.escape()) return;
        if (current.tool !== "select") editor.set_tool("select");
        else editor.select([]);
      } else if (event.key === "Enter") {
        canvas.current?.enter();
      } else if ((event.key === "Delete" || event.key === "Backspace") && current.edit_mode && current.selection.length > 0) {
        event.preventDefault();
        void editor.delete_selected();
      }
    };
    window.addEventListener("keydown", on_key);
    return () => window.removeEventListener("keydown", on_key);
  }, [editor, dialog, yard_to_delete]);

  if (!state.map)
    return (
      <div className="whm-root whm-loading" data-map-state="loading">
        {state.error ? <ErrorBanner state={state} /> : t("common_loading")}
      </div>
    );

  if (state.map.nodes.length === 0)
    return (
      <div className="whm-root whm-empty" data-map-state="empty">
        <EmptyState title={t("wh_map_empty_title")} detail={t("wh_map_empty_body")} />
        {state.error && <ErrorBanner state={state} />}
        <div className="whm-empty-actions">
          <button type="button" className="btn btn-primary" disabled={state.busy} onClick={() => void editor.create_starter()}>
            {t("wh_map_create")}
          </button>
          <button type="button" className="btn btn-secondary" disabled={state.busy} onClick={() => void editor.add_yard()}>
            {t("wh_map_yard_add")}
          </button>
        </div>
      </div>
    );

  return (
    <div className="whm-root" data-map-state={state.busy ? "busy" : "ready"}>
      <YardsPanel editor={editor} state={state} />
      <div className="whm-floor">
        <FloorHead editor={editor} state={state} on_delete_yard={set_yard_to_delete} />
        <Palette
          editor={editor}
          state={state}
          on_add={(kind) => void editor.add_item(kind, canvas.current?.center() ?? { x: 0, y: 0 })}
          on_wall_button={() => {
            if (state.tool === "wall") {
              if (!canvas.current?.finish_wall()) editor.set_tool("select");
            } else editor.set_tool("wall");
          }}
          on_custom={() => set_dialog({ node: null })}
        />
        {state.error && !dialog && <ErrorBanner state={state} />}
        <MapCanvas
          ref={canvas}
          building={building}
          items={items}
          selection={state.selection}
          tool={state.tool}
          edit_mode={state.edit_mode}
          heatmap={state.heatmap}
          overlays={state.overlays}
          on_select={(ids) => editor.select(ids)}
          on_toggle={(id) => editor.toggle_in_selection(id)}
          on_gesture={(changes) => void editor.save_gesture(changes)}
          on_text={(point) => void editor.add_text(point)}
          on_wall={(points, closed) => void editor.add_wall(points, closed)}
          on_tool={(tool) => editor.set_tool(tool)}
        />
        <ContextBar editor={editor} state={state} on_details={(node) => set_dialog({ node })} />
        <ContentsPanel state={state} />
      </div>
      {dialog && (
        <ElementDialog
          key={dialog.node?.id ?? "new"}
          editor={editor}
          state={state}
          node={dialog.node}
          on_close={() => {
            set_dialog(null);
            editor.clear_error();
          }}
        />
      )}
      {yard_to_delete && <YardDeleteDialog editor={editor} state={state} yard={yard_to_delete} on_close={() => set_yard_to_delete(null)} />}
    </div>
  );
}
