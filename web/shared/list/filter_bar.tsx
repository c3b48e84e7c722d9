// The filter bar of a paged list: the search box, the channel (or account)
// choice, the status buckets with their counts or a status select, and
// whatever row a view adds below (the carrier tiles). The class names carry
// the view's prefix ("ord", "shp", "ofr", "ret"), so each view keeps its own
// look: `${prefix}-filters`, `${prefix}-filter`, `${prefix}-bucket`, ...
import type { ReactNode } from "react";
import { ChannelMultiSelect, type ChannelOption } from "../channels";

export interface SearchBox {
  label: string;
  value: string;
  placeholder: string;
  on_change: (text: string) => void;
  // Shown inside the box: the input sits in a `${prefix}-search` frame
  // beside it; without one the input itself carries that class.
  icon?: ReactNode;
}

export interface ChannelChoice {
  label: string;
  selected: readonly string[];
  options: readonly ChannelOption[];
  on_change: (values: string[]) => void;
}

export interface StatusBuckets<S extends string> {
  kind: "buckets";
  label: string;
  choices: readonly S[];
  current: S;
  name: (choice: S) => string;
  count: (choice: S) => number;
  // The data attribute naming each bucket's choice: data-bucket or data-status.
  attribute: "bucket" | "status";
  on_choose: (choice: S) => void;
}

export interface StatusSelect<S extends string> {
  kind: "select";
  label: string;
  choices: readonly S[];
  current: S;
  name: (choice: S) => string; // with its count
  on_choose: (choice: S) => void;
}

export interface FilterBarProps<S extends string> {
  prefix: string;
  search: SearchBox;
  channels?: ChannelChoice;
  status?: StatusBuckets<S> | StatusSelect<S>;
  // Search and channels share a row above the status (else all sit in one line).
  rows?: boolean;
  children?: ReactNode;
}

function Buckets<S extends string>({ prefix, status }: { prefix: string; status: StatusBuckets<S> }) {
  const label_id = `${prefix}-status-label`;
  return (
    <div className={`${prefix}-filter`}>
      <span className={`${prefix}-filter-label`} id={label_id}>
        {status.label}
      </span>
      <div className={`${prefix}-buckets`} role="radiogroup" aria-labelledby={label_id}>
        {status.choices.map((choice) => (
          <button
            key={choice}
            type="button"
            role="radio"
            aria-checked={status.current === choice}
            className={`${prefix}-bucket${status.current === choice ? " active" : ""}`}
            {...{ [`data-${status.attribute}`]: choice }}
            onClick={() => status.on_choose(choice)}
          >
            <span>{status.name(choice)}</span>
            <span className={`${prefix}-bucket-count`}>{status.count(choice)}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

function Select<S extends string>({ prefix, status }: { prefix: string; status: StatusSelect<S> }) {
  return (
    <label className={`${prefix}-filter`}>
      <span className={`${prefix}-filter-label`}>{status.label}</span>
      <select className={`${prefix}-status-select`} value={status.current} onChange={(event) => status.on_choose(event.target.value as S)}>
        {status.choices.map((choice) => (
          <option key={choice} value={choice}>
            {status.name(choice)}
          </option>
        ))}
      </select>
    </label>
  );
}

export function FilterBar<S extends string>({ prefix, search, channels, status, rows = true, children }: FilterBarProps<S>) {
  const input = (
    <input
      type="search"
      className={search.icon ? undefined : `${prefix}-search`}
      value={search.value}
      placeholder={search.placeholder}
      onChange={(event) => search.on_change(event.target.value)}
    />
  );
  const search_box = (
    <label className={`${prefix}-filter ${prefix}-filter-search`}>
      <span className={`${prefix}-filter-label`}>{search.label}</span>
      {search.icon ? (
        <span className={`${prefix}-search`}>
          {search.icon}
          {input}
        </span>
      ) : (
        input
      )}
    </label>
  );
  const channel_box = channels && (
    <div className={`${prefix}-filter`}>
      <span className={`${prefix}-filter-label`}>{channels.label}</span>
      <ChannelMultiSelect selected={channels.selected} options={channels.options} on_change={channels.on_change} label={channels.label} />
    </div>
  );
  const status_box =
    status && (status.kind === "buckets" ? <Buckets prefix={prefix} status={status} /> : <Select prefix={prefix} status={status} />);
  return (
    <section className={`${prefix}-filters card`}>
      {rows ? (
        <>
          <div className={`${prefix}-filter-row`}>
            {search_box}
            {channel_box}
          </div>
          {status_box}
        </>
      ) : (
        <>
          {search_box}
          {status_box}
          {channel_box}
        </>
      )}
      {children}
    </section>
  );
}

// The failure of a list's last load, in the view's alert look.
export function ListFailure({ prefix, text }: { prefix: string; text: string | null }) {
  if (text === null) return null;
  return (
    <div className={`${prefix}-alert ${prefix}-alert-error`} role="alert" data-bar="list-failure">
      {text}
    </div>
  );
}
