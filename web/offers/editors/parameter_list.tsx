// The parameter list editor: the rows of a product's or the offer's
// parameters against the category's definitions, the required ones first,
// each edited in a dialog (a definition, then its values: options, a range
// or free text).
import { useState } from "react";
import { useLanguage } from "../../i18n/language";
import { CommerceModal } from "../../shared/commerce/commerce";
import { row_has_value, row_value_text, value_options, type ParameterDefinition, type ParameterRow } from "./allegro_model";

export function ParameterList({
  rows,
  definitions,
  on_change,
}: {
  rows: ParameterRow[];
  definitions: ParameterDefinition[];
  on_change: (rows: ParameterRow[]) => void;
}) {
  const { t } = useLanguage();
  const [editing, set_editing] = useState<{ index: number | null; row: ParameterRow } | null>(null);
  const [asking, set_asking] = useState<number | null>(null);
  const definition_of = (id: string) => definitions.find((d) => d.id === String(id));
  const order = rows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => Number(!!definition_of(b.row.id)?.required) - Number(!!definition_of(a.row.id)?.required));
  const name_of = (row: ParameterRow) => definition_of(row.id)?.name || row.name || t("offer_parameter_name");
  return (
    <div className="ofr-params">
      <button type="button" className="btn btn-secondary" onClick={() => set_editing({ index: null, row: { id: "" } })}>
        + {t("offer_add_parameter")}
      </button>
      {order.map(({ row, index }) => {
        const definition = definition_of(row.id);
        return (
          <div key={`${row.id}:${index}`} className="ofr-param-card" data-parameter={row.id}>
            <div className="ofr-param-text">
              <strong>{name_of(row)}</strong>
              <span className="ofr-sub">
                {row_has_value(row) ? row_value_text(row) : t("offer_parameter_values")}
                {definition?.unit ? ` ${definition.unit}` : ""}
              </span>
            </div>
            {definition?.required && <span className="status-badge status-badge-warn">{t("offer_parameter_required")}</span>}
            <button
              type="button"
              className="btn btn-ghost btn-icon"
              aria-label={t("common_edit")}
              onClick={() => set_editing({ index, row: { ...row } })}
            >
              ✎
            </button>
            {!definition?.required && (
              <button type="button" className="btn btn-ghost btn-icon" aria-label={t("common_delete")} onClick={() => set_asking(index)}>
                ×
              </button>
            )}
          </div>
        );
      })}
      {asking !== null && (
        <CommerceModal title={t("common_delete")} on_close={() => set_asking(null)}>
          <p className="ofr-confirm-text">{t("offer_delete_parameter_confirm").replace("{name}", name_of(rows[asking]))}</p>
          <div className="ofr-footer">
            <button type="button" className="btn btn-secondary" onClick={() => set_asking(null)}>
              {t("common_cancel")}
            </button>
            <button
              type="button"
              className="btn btn-danger"
              onClick={() => {
                on_change(rows.filter((_, at) => at !== asking));
                set_asking(null);
              }}
            >
              {t("common_delete")}
            </button>
          </div>
        </CommerceModal>
      )}
      {editing && (
        <ParameterDialog
          rows={rows}
          definitions={definitions}
          editing={editing}
          set_editing={set_editing}
          on_save={(row, index) => {
            on_change(index === null ? [...rows, row] : rows.map((entry, at) => (at === index ? row : entry)));
            set_editing(null);
          }}
        />
      )}
    </div>
  );
}

function ParameterDialog({
  rows,
  definitions,
  editing,
  set_editing,
  on_save,
}: {
  rows: ParameterRow[];
  definitions: ParameterDefinition[];
  editing: { index: number | null; row: ParameterRow };
  set_editing: (value: { index: number | null; row: ParameterRow } | null) => void;
  on_save: (row: ParameterRow, index: number | null) => void;
}) {
  const { t } = useLanguage();
  const [search, set_search] = useState("");
  const [value_search, set_value_search] = useState("");
  const row = editing.row;
  const definition = definitions.find((d) => d.id === String(row.id));
  const options = definition ? value_options(definition) : [];
  const multiple =
    !!definition &&
    (!!definition.restrictions?.multipleChoices || !!definition.options?.multipleChoices || (row.valuesIds ?? []).length > 1);
  const range = !!row.rangeValue || !!definition?.restrictions?.range;
  const set_row = (next: ParameterRow) => set_editing({ ...editing, row: next });
  const collator = new Intl.Collator("pl-PL");
  const matching = definitions
    .filter((d) => `${d.name ?? ""} ${d.id}`.toLocaleLowerCase("pl-PL").includes(search.toLocaleLowerCase("pl-PL")))
    .sort((a, b) => Number(!!b.required) - Number(!!a.required) || collator.compare(a.name ?? a.id, b.name ?? b.id));
  const choose = (d: ParameterDefinition) => {
    const existing = rows.findIndex((entry) => String(entry.id) === d.id);
    if (editing.index === null && existing >= 0) set_editing({ index: existing, row: { ...rows[existing] } });
    else if (d.id !== String(row.id))
      set_editing({ ...editing, row: { id: d.id, name: d.name, values: [], ...(value_options(d).length > 0 ? { valuesIds: [] } : {}) } });
  };
  const toggle_option = (id: string) => {
    const chosen = row.valuesIds ?? [];
    const ids = multiple ? (chosen.includes(id) ? chosen.filter((item) => item !== id) : [...chosen, id]) : chosen.includes(id) ? [] : [id];
    const next: ParameterRow = {
      ...row,
      valuesIds: ids,
      values: ids.map((item) => options.find((option) => option.id === item)?.label ?? item),
    };
    delete next.rangeValue;
    set_row(next);
  };
  return (
    <CommerceModal title={editing.index === null ? t("offer_add_parameter") : t("common_edit")} on_close={() => set_editing(null)}>
      <div className="ofr-dialog" data-dialog="parameter">
        <label className="form-field">
          <span className="form-field-label">{t("offer_parameter_name")}</span>
          <input
            type="search"
            value={search}
            placeholder={t("offer_parameter_search")}
            onChange={(event) => set_search(event.target.value)}
          />
        </label>
        <div className="ofr-option-list">
          {matching.map((d) => (
            <button
              key={d.id}
              type="button"
              className={`ofr-option${d.id === String(row.id) ? " active" : ""}`}
              data-definition={d.id}
              onClick={() => choose(d)}
            >
              <span>{d.name || d.id}</span>
              {rows.some((entry) => String(entry.id) === d.id) && <span className="ofr-sub">{t("offer_parameter_added")}</span>}
              {d.required && <span className="ofr-sub">{t("offer_parameter_required")}</span>}
            </button>
          ))}
        </div>
        <div className="form-field">
          <span className="form-field-label">{t("offer_parameter_values")}</span>
          {options.length > 0 ? (
            <>
              <input
                type="search"
                value={value_search}
                placeholder={t("offer_parameter_value_search")}
                onChange={(event) => set_value_search(event.target.value)}
              />
              <div className="ofr-option-list">
                {options
                  .filter((option) =>
                    `${option.label} ${option.id}`.toLocaleLowerCase("pl-PL").includes(value_search.toLocaleLowerCase("pl-PL")),
                  )
                  .slice(0, 80)
                  .map((option) => (
                    <button
                      key={option.id}
                      type="button"
                      className={`ofr-option${(row.valuesIds ?? []).includes(option.id) ? " active" : ""}`}
                      data-option={option.id}
                      onClick={() => toggle_option(option.id)}
                    >
                      {option.label}
                    </button>
                  ))}
              </div>
            </>
          ) : range ? (
            <div className="ofr-range">
              {(["from", "to"] as const).map((end) => (
                <input
                  key={end}
                  aria-label={t(end === "from" ? "offer_parameter_range_from" : "offer_parameter_range_to")}
                  placeholder={t(end === "from" ? "offer_parameter_range_from" : "offer_parameter_range_to")}
                  value={row.rangeValue?.[end] ?? ""}
                  onChange={(event) =>
                    set_row({ ...row, rangeValue: { ...row.rangeValue, [end]: event.target.value }, values: [], valuesIds: [] })
                  }
                />
              ))}
            </div>
          ) : (
            <input
              type={["integer", "float", "number"].includes((definition?.type ?? "").toLowerCase()) ? "number" : "text"}
              disabled={String(row.id) === ""}
              value={(row.values ?? []).join(", ")}
              data-field="parameter-value"
              onChange={(event) => {
                const next: ParameterRow = {
                  ...row,
                  values: event.target.value
                    .split(",")
                    .map((part) => part.trim())
                    .filter((part) => part !== ""),
                  valuesIds: [],
                };
                delete next.rangeValue;
                set_row(next);
              }}
            />
          )}
        </div>
        <div className="ofr-footer">
          <button type="button" className="btn btn-secondary" onClick={() => set_editing(null)}>
            {t("common_cancel")}
          </button>
          <button
            type="button"
            className="btn btn-primary"
            data-action="save-parameter"
            disabled={String(row.id) === ""}
            onClick={() => on_save(row, editing.index)}
          >
            {t("common_save")}
          </button>
        </div>
      </div>
    </CommerceModal>
  );
}
