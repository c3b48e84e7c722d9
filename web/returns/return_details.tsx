// The details of one return case beside its order, and the case editor.
// Both live in the returns view and use its busy flag, message bars and
// reload; every action here ends by reloading the view's list.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useLanguage } from "../i18n/language";
import { platform_name, platform_has } from "../shared/channels/platforms";
import { CommerceModal, FormField, StatusBadge } from "../shared/commerce/commerce";
import { money_text } from "../shared/money";
import { note, type Note } from "../shared/notes";
import { ProductThumbnail } from "../shared/thumbnails";
import { ViewBars } from "./view_bars";
import {
  claim_return_commission,
  refresh_return_commission,
  save_return,
  type ReturnCase,
  type ReturnResolution,
  type RestockPolicy,
  type SaveReturnInput,
} from "./api";
import {
  EDITOR_RESOLUTIONS,
  ITEM_CONDITIONS,
  RESTOCK_POLICIES,
  can_save,
  commission_eligible,
  condition_name,
  detail_lines,
  details_heading,
  editor_value,
  event_time,
  field_number,
  has_commission_claim,
  logistics_text,
  order_facts,
  reason_name,
  refund_resolution,
  restock_name,
  timeline,
  type_name,
  with_resolution,
} from "./details_model";
import { find_linked_order, order_belongs, type LinkedOrder } from "./order_link";
import {
  commission_name,
  needs_checking_reason,
  refund_needs_checking,
  refund_sent,
  resolution_name,
  source_name,
  status_name,
  status_tone,
} from "./return_format";
import type { ReturnLabels } from "./return_labels";
import { has_shipx, type ReturnViewOps } from "./view_ops";
import "./return_details.css";

// One action at a time through the view's busy flag. The ref also holds off
// a second press that lands before the view has re-rendered as busy, so a
// claim or a save is never sent twice.
function useViewAction(ops: ReturnViewOps) {
  const running = useRef(false);
  return async (action: () => Promise<unknown>, after?: { success?: Note; keep_success?: boolean; done?: () => void }) => {
    if (running.current || ops.busy) return;
    running.current = true;
    ops.set_busy(true);
    ops.set_error(null);
    if (!after?.keep_success) ops.set_success(null);
    try {
      await action();
      if (after?.success) ops.set_success(after.success);
      after?.done?.();
      await ops.reload();
    } catch (failure) {
      ops.set_error({ failure });
    } finally {
      running.current = false;
      ops.set_busy(false);
    }
  };
}

// A clipboard write the web view refuses changes nothing and shows nothing.
async function copy_text(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

function Panel({ title, children, className = "" }: { title: ReactNode; children: ReactNode; className?: string }) {
  return (
    <section className={`rd-panel ${className}`}>
      <h4 className="rd-panel-title">{title}</h4>
      {children}
    </section>
  );
}

function Facts({ rows }: { rows: [string, ReactNode][] }) {
  return (
    <dl className="rd-facts">
      {rows.map(([label, value]) => (
        <div className="rd-fact" key={label}>
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

export interface ReturnDetailsProps {
  ops: ReturnViewOps;
  // The open case: the view passes the reloaded record of the same id after
  // every reload.
  item: ReturnCase;
  labels: ReturnLabels;
  on_close: () => void;
  // Closes the details and opens the editor for the same case.
  on_edit: (item: ReturnCase) => void;
}

export function ReturnDetailsDialog({ ops, item, labels, on_close, on_edit }: ReturnDetailsProps) {
  const { t, locale } = useLanguage();
  const run = useViewAction(ops);
  const [fetched, set_fetched] = useState<LinkedOrder | null>(null);
  const [loading, set_loading] = useState(false);
  const { id, orderDbId, externalOrderId } = item;

  useEffect(() => {
    let live = true;
    set_fetched(null);
    const known = (orderDbId !== null && orderDbId !== undefined) || !!externalOrderId;
    set_loading(known);
    if (known) {
      void find_linked_order({ orderDbId, externalOrderId }).then((order) => {
        if (!live) return;
        set_fetched(order);
        set_loading(false);
      });
    }
    return () => {
      live = false;
    };
  }, [id, orderDbId, externalOrderId]);

  const order = order_belongs(fetched, item) ? fetched : null;
  const lines = detail_lines(item, order);
  const bank = item.refundBankAccount;
  const bank_number = (bank?.iban ?? "").trim() || (bank?.accountNumber ?? "").trim();
  const order_email = (order?.buyerEmail ?? "").trim();
  const email = order_email || (item.customerEmail ?? "").trim();
  const logistics = logistics_text(item);

  const copy_bank = async () => {
    if (await copy_text(bank_number)) ops.set_success(note("return_bank_copied"));
  };

  return (
    <CommerceModal title={t("return_details")} on_close={on_close} wide>
      <ViewBars ops={ops} />
      <div className="rd">
        <div className="rd-top">
          <div className="rd-top-main">
            <span className="rd-source">{source_name(t, item.sourcePlatform, platform_name)}</span>
            <h4 className="rd-heading">{details_heading(t, locale, item, order)}</h4>
            <span className="rd-customer">{item.customerName}</span>
          </div>
          <StatusBadge tone={status_tone(item)}>{status_name(t, item.status)}</StatusBadge>
        </div>
        <div className="rd-columns">
          <div className="rd-column">
            <Panel title={t(order ? "od_items" : "return_section_items")}>
              {loading ? (
                <p className="rd-muted">{t("common_loading")}</p>
              ) : (
                <ul className="rd-lines">
                  {lines.map(({ line, returned }, index) => {
                    const offer = (line.externalOfferId ?? "").trim();
                    return (
                      <li
                        key={index}
                        className={`rd-line${returned ? " rd-line-returned" : ""}`}
                        data-returned={returned ? "true" : undefined}
                      >
                        <ProductThumbnail item={line} size={64} radius={7} fit="contain" />
                        <div className="rd-line-text">
                          <div className="rd-line-name">{(line.productName ?? "").trim() || "-"}</div>
                          <div className="rd-muted">
                            {offer !== "" && `SKU: ${offer} / `}
                            {t("return_item_qty")}: {line.quantity ?? 1}
                          </div>
                          {returned && (
                            <div className="rd-line-mark">
                              {t("return_timeline_product")}: {returned.quantity} / {condition_name(t, returned.itemCondition)}
                            </div>
                          )}
                        </div>
                      </li>
                    );
                  })}
                </ul>
              )}
            </Panel>

            <Panel title={t("return_section_case")}>
              {refund_needs_checking(item) ? (
                <div className="rd-note rd-note-danger" role="alert">
                  <strong>{t("return_detail_refund_check")}</strong>
                  {needs_checking_reason(item) !== "" && <span>{needs_checking_reason(item)}</span>}
                </div>
              ) : item.refundStatus === "FAILED" ? (
                <div className="rd-note rd-note-danger" role="alert">
                  <strong>{t("return_detail_refund_failed")}</strong>
                  {(item.refundError ?? "").trim() !== "" && <span>{item.refundError}</span>}
                </div>
              ) : (
                refund_sent(item) && (
                  <div className="rd-note rd-note-good" data-refund="sent">
                    <strong>
                      {t(item.refundStatus === "COMPLETED" ? "return_detail_refund_done" : "return_detail_refund_sent", {
                        amount: money_text(item.refundAmount, item.currency, locale),
                      })}
                    </strong>
                  </div>
                )
              )}
              <Facts
                rows={[
                  [t("return_field_type"), type_name(t, item.returnType)],
                  [t("return_field_reason"), reason_name(t, item.reasonCode)],
                  [t("return_field_resolution"), resolution_name(t, item.resolution)],
                  [t("return_field_amount"), money_text(item.refundAmount, item.currency, locale)],
                  [t("return_field_restock"), restock_name(t, item.restockPolicy)],
                ]}
              />
              {(item.reasonDetails ?? "").trim() !== "" && <p className="rd-paragraph">{item.reasonDetails}</p>}
            </Panel>

            {(bank?.accountNumber ?? "").trim() !== "" && (
              <Panel title={t("return_bank_section")}>
                {!refund_sent(item) && <p className="rd-muted">{t("return_bank_hint")}</p>}
                <Facts
                  rows={[
                    [t("return_bank_owner"), (bank?.owner ?? "").trim() || "-"],
                    [t("return_bank_number"), <span className="rd-mono">{bank_number}</span>],
                  ]}
                />
                {(bank?.address ?? "").trim() !== "" && <p className="rd-paragraph">{bank?.address}</p>}
                <div className="rd-buttons">
                  <button type="button" className="btn btn-secondary" onClick={() => void copy_bank()}>
                    {t("return_bank_copy")}
                  </button>
                </div>
              </Panel>
            )}

            {(item.rejectionCode ?? "").trim() !== "" && (
              <Panel title={t("return_rejection_section")}>
                <Facts rows={[[t("return_rejection_code"), item.rejectionCode]]} />
                {(item.rejectionReason ?? "").trim() !== "" && <p className="rd-paragraph">{item.rejectionReason}</p>}
              </Panel>
            )}
          </div>

          <div className="rd-column rd-column-side">
            <Panel title={t("nav_orders")}>
              <Facts rows={order_facts(t, locale, item, order).map((fact) => [t(fact.label), fact.value])} />
            </Panel>

            <LabelPanel item={item} labels={labels} ops={ops} email={email} order_email={order_email} />

            {platform_has(item.sourcePlatform, "marketplace_returns") && (
              <Panel title={t("return_commission_section")}>
                {has_commission_claim(item) ? (
                  <>
                    <Facts rows={[[t("return_commission_status"), commission_name(t, item.commissionClaimStatus ?? "")]]} />
                    <div className="rd-buttons">
                      <button
                        type="button"
                        className="btn btn-secondary"
                        disabled={ops.busy}
                        onClick={() => void run(() => refresh_return_commission(item.id))}
                      >
                        {t("return_commission_refresh")}
                      </button>
                    </div>
                  </>
                ) : (
                  <>
                    <p className="rd-muted">{t("return_commission_hint")}</p>
                    <div className="rd-buttons">
                      <button
                        type="button"
                        className="btn btn-primary"
                        disabled={ops.busy || !commission_eligible(item)}
                        onClick={() =>
                          void run(() => claim_return_commission(item.id), { success: note("return_commission_claimed_toast") })
                        }
                      >
                        {t("return_commission_claim")}
                      </button>
                    </div>
                  </>
                )}
              </Panel>
            )}

            <Panel title={t("return_section_customer")}>
              <Facts
                rows={[
                  [t("return_field_customer"), item.customerName],
                  [t("return_field_email"), email || "-"],
                  [t("return_detail_logistics"), logistics || t("return_detail_no_tracking")],
                ]}
              />
              {(item.notes ?? "").trim() !== "" && <p className="rd-paragraph">{item.notes}</p>}
            </Panel>

            <Panel title={t("od_history")}>
              <ol className="rd-timeline">
                {timeline(t, locale, item, order).map((event, index) => (
                  <li key={index} className="rd-event">
                    <span className="rd-event-time">{event_time(event.at, locale)}</span>
                    <span className="rd-event-title">{t(event.title)}</span>
                    {event.detail !== "" && <span className="rd-event-detail">{event.detail}</span>}
                  </li>
                ))}
              </ol>
            </Panel>
          </div>
        </div>
      </div>
      <div className="commerce-modal-actions">
        {(item.status === "RECEIVED" || item.status === "INSPECTING") && (
          <button type="button" className="btn btn-secondary" onClick={() => on_edit(item)}>
            {t("common_edit")}
          </button>
        )}
        <button type="button" className="btn btn-primary" onClick={on_close}>
          {t("common_close")}
        </button>
      </div>
    </CommerceModal>
  );
}

// The return label of the case: its tracking number and file actions once
// issued, else the hints and the button that opens the label dialog.
function LabelPanel({
  item,
  labels,
  ops,
  email,
  order_email,
}: {
  item: ReturnCase;
  labels: ReturnLabels;
  ops: ReturnViewOps;
  email: string;
  order_email: string;
}) {
  const { t } = useLanguage();
  const tracking = (item.returnLabelTracking ?? "").trim();
  const has_file = (item.returnLabelPath ?? "").trim() !== "";
  const shipx = has_shipx(ops.integrations);
  return (
    <Panel title={t("return_label_section")}>
      {tracking !== "" ? (
        <>
          <Facts rows={[[t("return_field_tracking"), <span className="rd-mono">{tracking}</span>]]} />
          <p className="rd-muted">{t("return_label_attach_hint")}</p>
        </>
      ) : (
        <>
          <p className="rd-muted">{t("return_label_who_pays")}</p>
          <p className="rd-muted">{t("return_label_hint")}</p>
          {!shipx && <p className="rd-danger">{t("return_label_requires_inpost")}</p>}
        </>
      )}
      <div className="rd-buttons">
        {has_file ? (
          <>
            <button
              type="button"
              className="btn btn-primary"
              disabled={email === ""}
              title={email || t("return_label_no_email")}
              onClick={() => void labels.send(item, order_email || null)}
            >
              {t("return_label_send")}
            </button>
            <button type="button" className="btn btn-secondary" onClick={() => void labels.open_file(item)}>
              {t("return_label_open")}
            </button>
            <button type="button" className="btn btn-secondary" onClick={() => void labels.reveal_file(item)}>
              {t("return_label_reveal")}
            </button>
            <button type="button" className="btn btn-secondary" onClick={() => void labels.copy_tracking(item)}>
              {t("return_label_copy_tracking")}
            </button>
          </>
        ) : (
          <button type="button" className="btn btn-secondary" disabled={!shipx} onClick={() => labels.open_create(item)}>
            {t("return_label_create")}
          </button>
        )}
      </div>
    </Panel>
  );
}

export interface ReturnEditorProps {
  ops: ReturnViewOps;
  item: ReturnCase;
  on_close: () => void;
}

const number_text = (value: number) => (Number.isFinite(value) ? String(value) : "");

export function ReturnEditorDialog({ ops, item, on_close }: ReturnEditorProps) {
  const { t } = useLanguage();
  const run = useViewAction(ops);
  // Copied once: a reload of the list while editing keeps what was typed.
  const [value, set_value] = useState<SaveReturnInput>(() => editor_value(item));
  const patch = (change: Partial<SaveReturnInput>) => set_value((current) => ({ ...current, ...change }));
  const patch_line = (index: number, change: Partial<SaveReturnInput["items"][number]>) =>
    set_value((current) => ({ ...current, items: current.items.map((line, at) => (at === index ? { ...line, ...change } : line)) }));
  const optional = (text: string) => (text === "" ? null : text);

  const save = () => void run(() => save_return(value), { keep_success: true, done: on_close });

  return (
    <CommerceModal title={t("return_edit")} on_close={on_close} wide>
      <ViewBars ops={ops} />
      <div className="rd-editor">
        <h4 className="rd-panel-title">{t("return_section_case")}</h4>
        <div className="rd-form-grid">
          <FormField label={t("return_field_resolution")}>
            <select
              value={value.resolution}
              onChange={(event) => set_value((current) => with_resolution(current, event.target.value as ReturnResolution))}
            >
              {EDITOR_RESOLUTIONS.map((resolution) => (
                <option key={resolution} value={resolution}>
                  {resolution_name(t, resolution)}
                </option>
              ))}
            </select>
          </FormField>
          <FormField label={t("return_field_amount")}>
            <input
              type="number"
              min={0}
              step={0.01}
              value={number_text(value.refundAmount)}
              onChange={(event) => patch({ refundAmount: field_number(event.target.value) })}
            />
          </FormField>
          {refund_resolution(value.resolution) && (
            <FormField label={t("return_field_refund_due")}>
              <input
                type="date"
                value={(value.refundDueAt ?? "").slice(0, 10)}
                onChange={(event) => patch({ refundDueAt: optional(event.target.value) })}
              />
            </FormField>
          )}
          <FormField label={t("return_field_restock")}>
            <select value={value.restockPolicy} onChange={(event) => patch({ restockPolicy: event.target.value as RestockPolicy })}>
              {RESTOCK_POLICIES.map((policy) => (
                <option key={policy} value={policy}>
                  {restock_name(t, policy)}
                </option>
              ))}
            </select>
          </FormField>
          <FormField label={t("return_field_carrier")}>
            <input value={value.returnCarrier ?? ""} onChange={(event) => patch({ returnCarrier: optional(event.target.value) })} />
          </FormField>
          <FormField label={t("return_field_tracking")}>
            <input value={value.trackingNumber ?? ""} onChange={(event) => patch({ trackingNumber: optional(event.target.value) })} />
          </FormField>
          <FormField label={t("return_field_notes")} span={2}>
            <textarea rows={3} value={value.notes ?? ""} onChange={(event) => patch({ notes: optional(event.target.value) })} />
          </FormField>
        </div>

        <h4 className="rd-panel-title">{t("return_section_items")}</h4>
        <div className="rd-item-rows">
          <div className="rd-item-row rd-item-head" aria-hidden="true">
            <span>{t("return_item_name")}</span>
            <span>SKU</span>
            <span>{t("return_item_qty")}</span>
            <span>{t("return_item_condition")}</span>
            <span />
          </div>
          {value.items.map((line, index) => (
            <div className="rd-item-row" key={index}>
              <input
                aria-label={t("return_item_name")}
                placeholder={t("return_item_name")}
                value={line.name}
                onChange={(event) => patch_line(index, { name: event.target.value })}
              />
              <input
                aria-label="SKU"
                placeholder="SKU"
                value={line.sku ?? ""}
                onChange={(event) => patch_line(index, { sku: optional(event.target.value) })}
              />
              <input
                aria-label={t("return_item_qty")}
                type="number"
                min={1}
                step={1}
                value={number_text(line.quantity)}
                onChange={(event) => patch_line(index, { quantity: field_number(event.target.value) })}
              />
              <select
                aria-label={t("return_item_condition")}
                value={line.itemCondition}
                onChange={(event) => patch_line(index, { itemCondition: event.target.value })}
              >
                {ITEM_CONDITIONS.map((condition) => (
                  <option key={condition} value={condition}>
                    {condition_name(t, condition)}
                  </option>
                ))}
              </select>
              <button
                type="button"
                className="btn btn-ghost btn-icon"
                aria-label={t("return_item_remove")}
                title={t("return_item_remove")}
                disabled={value.items.length <= 1}
                onClick={() => set_value((current) => ({ ...current, items: current.items.filter((_, at) => at !== index) }))}
              >
                ×
              </button>
            </div>
          ))}
        </div>
      </div>
      <div className="commerce-modal-actions">
        <button type="button" className="btn btn-secondary" onClick={on_close}>
          {t("common_cancel")}
        </button>
        <button type="button" className="btn btn-primary" disabled={ops.busy || !can_save(value)} onClick={save}>
          {ops.busy ? t("common_please_wait") : t("common_save")}
        </button>
      </div>
    </CommerceModal>
  );
}
