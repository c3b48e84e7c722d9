// The returns table: one row per case of the page with its cells and its
// row actions as icon buttons.
import { memo, type ReactNode } from "react";
import type { MessageKey } from "../i18n/dictionary";
import { StatusBadge } from "../shared/commerce/commerce";
import { money_text } from "../shared/money";
import { ProductMosaic } from "../shared/thumbnails";
import type { ReturnCase } from "./api";
import {
  commission_name,
  format_return_date,
  needs_checking_reason,
  refund_needs_checking,
  refund_overdue,
  refund_sent,
  resolution_name,
  source_name,
  status_name,
  status_tone,
} from "./return_format";
import { row_actions, type RowAction } from "./returns_model";

type Translate = (key: string, params?: Record<string, unknown>) => string;

const STEP_ICONS: Record<string, string> = {
  AUTHORIZED: "✓",
  IN_TRANSIT: "➜",
  RECEIVED: "⤓",
  INSPECTING: "⌕",
  ACCEPTED: "✔",
  REFUNDED: "↺",
  CLOSED: "■",
};

function Svg({ children }: { children: ReactNode }) {
  return (
    <svg
      width="16"
      height="16"
      viewBox="0 0 16 16"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.5"
      strokeLinecap="round"
      strokeLinejoin="round"
    >
      {children}
    </svg>
  );
}

// A sheet with lines: the case's details.
const DETAILS_ICON = (
  <Svg>
    <path d="M4 1.75h5.5L12.5 4.75v9.5h-8.5z" />
    <path d="M6.5 7.5h4M6.5 10h4" />
  </Svg>
);

// A tag: a return label to issue.
const LABEL_ICON = (
  <Svg>
    <path d="M1.75 8.25V2.25h6l6.5 6.5-6 6z" />
    <circle cx="5" cy="5.5" r="1" />
  </Svg>
);

function action_icon(action: RowAction): ReactNode {
  switch (action.kind) {
    case "details":
      return DETAILS_ICON;
    case "label_send":
      return "✉";
    case "label_create":
      return LABEL_ICON;
    case "edit":
      return "✎";
    case "step":
      return STEP_ICONS[action.step.target] ?? "•";
    case "reject":
      return "⊘";
    case "refund":
      return "↺";
    case "delete":
      return "✕";
  }
}

function action_label(action: RowAction): MessageKey {
  switch (action.kind) {
    case "details":
      return "return_details";
    case "label_send":
      return "return_label_send";
    case "label_create":
      return "return_label_create";
    case "edit":
      return "common_edit";
    case "step":
      return action.step.label;
    case "reject":
      return "return_action_reject";
    case "refund":
      return "return_action_refund";
    case "delete":
      return "return_action_delete";
  }
}

// The data-action of a button, for the checks that drive the view.
function action_name(action: RowAction): string {
  return action.kind === "step" ? `step-${action.step.target}` : action.kind;
}

// The status steps and the refund wait for a running action; opening the
// details, the editor or the label flow does not change the case.
const waits_for_busy = (action: RowAction) => action.kind === "step" || action.kind === "refund";

export interface ReturnsTableProps {
  rows: readonly ReturnCase[];
  t: Translate;
  locale: string;
  today: string;
  busy: boolean;
  shipx: boolean;
  platform_name: (code: string) => string;
  on_action: (item: ReturnCase, action: RowAction) => void;
}

const ReturnRow = memo(function ReturnRow({
  item,
  t,
  locale,
  today,
  busy,
  shipx,
  platform_name,
  on_action,
}: Omit<ReturnsTableProps, "rows"> & { item: ReturnCase }) {
  const account = (item.accountName ?? "").trim();
  const lines = (item.items ?? []).map((line) => ({
    externalOfferId: line.sku || line.orderItemId || null,
    productName: line.name,
    quantity: line.quantity,
    imageUrl: line.imageUrl ?? null,
  }));
  const first_names = (item.items ?? [])
    .slice(0, 2)
    .map((line) => line.name)
    .join(", ");
  const checking = refund_needs_checking(item);
  const overdue = refund_overdue(item, today);
  return (
    <tr className="ret-row" data-return-id={item.id} data-status={item.status}>
      <td>
        <div className="ret-case">
          <strong>{source_name(t, item.sourcePlatform, platform_name)}</strong>
          <span className="ret-sub">
            {account !== "" && `${account} · `}
            {format_return_date(item.requestedAt, locale)}
          </span>
        </div>
      </td>
      <td>
        <div className="ret-customer">
          <ProductMosaic items={lines} fit="contain" />
          <div className="ret-customer-text">
            <strong>{item.customerName}</strong>
            {first_names !== "" && <span className="ret-sub">{first_names}</span>}
          </div>
        </div>
      </td>
      <td>
        <div className="ret-status" data-tone={status_tone(item)}>
          <StatusBadge tone={status_tone(item)}>{status_name(t, item.status)}</StatusBadge>
          {checking ? (
            <div className="ret-refund-checking" data-refund="needs-checking">
              <span className="ret-danger">{t("return_refund_needs_checking")}</span>
              {needs_checking_reason(item) !== "" && <span className="ret-sub">{needs_checking_reason(item)}</span>}
            </div>
          ) : (
            item.refundStatus === "FAILED" && (
              <span className="ret-danger" data-refund="failed" title={item.refundError ?? undefined}>
                {t("return_refund_attention")}
              </span>
            )
          )}
          {refund_sent(item)
            ? item.status !== "REFUNDED" && (
                <span className="ret-sub" data-refund="sent">
                  {t("return_refund_in_progress")}
                </span>
              )
            : item.refundStatus === "PENDING" &&
              (item.refundBankAccount?.accountNumber ?? "").trim() !== "" && <span className="ret-sub">{t("return_bank_section")}</span>}
        </div>
      </td>
      <td>
        <div className="ret-resolution">
          <span>{resolution_name(t, item.resolution)}</span>
          {(item.commissionClaimStatus ?? "") !== "" && (
            <span className="ret-sub">
              {t("return_commission_section")}: {commission_name(t, item.commissionClaimStatus ?? "")}
            </span>
          )}
        </div>
      </td>
      <td className={`ret-date${overdue ? " ret-danger" : ""}`} data-overdue={overdue || undefined}>
        {format_return_date(item.refundDueAt, locale)}
      </td>
      <td className="ret-num">{money_text(Number(item.refundAmount) || 0, item.currency, locale)}</td>
      <td>
        <div className="ret-actions">
          {row_actions(item, shipx).map((action) => {
            const label = t(action_label(action));
            const danger = action.kind === "reject" || action.kind === "delete";
            return (
              <button
                key={action_name(action)}
                type="button"
                className={`btn btn-ghost btn-icon ret-action${danger ? " ret-action-danger" : ""}`}
                data-action={action_name(action)}
                aria-label={label}
                title={label}
                disabled={busy && waits_for_busy(action)}
                onClick={() => on_action(item, action)}
              >
                <span className="ret-action-icon" aria-hidden="true">
                  {action_icon(action)}
                </span>
              </button>
            );
          })}
        </div>
      </td>
    </tr>
  );
});

export function ReturnsTable({ rows, ...rest }: ReturnsTableProps) {
  const { t } = rest;
  return (
    <table className="ret-table">
      <thead>
        <tr>
          <th>{t("return_col_case")}</th>
          <th>{t("return_col_customer")}</th>
          <th>{t("return_col_status")}</th>
          <th>{t("return_col_resolution")}</th>
          <th>{t("return_col_deadline")}</th>
          <th className="ret-num">{t("return_col_amount")}</th>
          <th className="ret-col-actions">
            <span className="visually-hidden">{t("return_col_actions")}</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {rows.map((item) => (
          <ReturnRow key={item.id} item={item} {...rest} />
        ))}
      </tbody>
    </table>
  );
}
