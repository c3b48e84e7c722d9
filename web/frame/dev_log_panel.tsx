// The developer log panel (Ctrl+Alt+L): the application's in-memory log
// polled every 750 ms while open, merged with the interface's own log.
// Its texts are English only.
import { useEffect, useMemo, useRef, useState } from "react";
import { failure_text } from "../bridge/call_command";
import { read_key, write_json } from "../state/storage";
import { clear_dev_logs, get_dev_logs } from "./api";
import { clear_client_log, subscribe_client_log, type LogEntry } from "./client_log";
import {
  HIDDEN_LEVELS_KEY,
  POLL_MS,
  filter_entries,
  hidden_from_storage,
  is_toggle_key,
  level_chips,
  merge_entries,
} from "./dev_log_model";

function read_hidden(): Set<string> {
  return hidden_from_storage(read_key(HIDDEN_LEVELS_KEY));
}

export function DevLogPanel() {
  const [open, set_open] = useState(false);
  const [backend, set_backend] = useState<LogEntry[]>([]);
  const [frontend, set_frontend] = useState<LogEntry[]>([]);
  const [error, set_error] = useState("");
  const [hidden, set_hidden] = useState<Set<string>>(read_hidden);
  const [search, set_search] = useState("");
  const body = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const toggle = (event: KeyboardEvent) => {
      if (!is_toggle_key(event)) return;
      event.preventDefault();
      set_open((value) => !value);
    };
    window.addEventListener("keydown", toggle);
    return () => window.removeEventListener("keydown", toggle);
  }, []);

  useEffect(() => subscribe_client_log(set_frontend), []);

  useEffect(() => {
    if (!open) return;
    let live = true;
    const poll = () =>
      get_dev_logs().then(
        (entries) => {
          if (!live) return;
          set_backend(Array.isArray(entries) ? entries : []);
          set_error("");
        },
        (failure) => live && set_error(failure_text(failure)),
      );
    void poll();
    const timer = setInterval(poll, POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [open]);

  const all = useMemo(() => merge_entries(backend, frontend), [backend, frontend]);
  const shown = useMemo(() => filter_entries(all, hidden, search), [all, hidden, search]);

  useEffect(() => {
    body.current?.lastElementChild?.scrollIntoView?.({ block: "end" });
  }, [shown.length]);

  if (!open) return null;

  function toggle_level(level: string) {
    const next = new Set(hidden);
    if (next.has(level)) next.delete(level);
    else next.add(level);
    set_hidden(next);
    // A choice that cannot be stored still applies now.
    write_json(HIDDEN_LEVELS_KEY, [...next]);
  }

  async function clear() {
    try {
      await clear_dev_logs();
    } catch (failure) {
      set_error(failure_text(failure));
    }
    clear_client_log();
    set_backend([]);
    set_frontend([]);
  }

  const chips = level_chips(all);
  return (
    <aside className="devlog" aria-label="Development terminal">
      <div className="devlog-head">
        <strong>Development logs</strong>
        <span className="devlog-count">{shown.length === all.length ? all.length : `${shown.length} / ${all.length}`}</span>
        <span className="devlog-spacer" />
        <button type="button" className="btn btn-ghost" onClick={() => void clear()}>
          Clear logs
        </button>
        <button type="button" className="btn btn-ghost" onClick={() => set_open(false)}>
          Close
        </button>
      </div>
      <div className="devlog-tools">
        {chips.length === 0 && <span className="devlog-muted">No levels yet</span>}
        {chips.map((chip) => (
          <button
            key={chip.level}
            type="button"
            className={`devlog-chip devlog-${chip.level.toLowerCase()}${hidden.has(chip.level) ? " off" : ""}`}
            title={`${hidden.has(chip.level) ? "Show" : "Hide"} ${chip.level}`}
            onClick={() => toggle_level(chip.level)}
          >
            {chip.level} {chip.count}
          </button>
        ))}
        <input placeholder="Filter by target or message" value={search} onChange={(event) => set_search(event.target.value)} />
      </div>
      <div className="devlog-body" ref={body}>
        {error && <div className="devlog-error">{error}</div>}
        {all.length === 0 && <div className="devlog-muted">Waiting for backend/frontend logs...</div>}
        {all.length > 0 && shown.length === 0 && <div className="devlog-muted">No logs match the current filter.</div>}
        {shown.map((entry, index) => (
          <div key={index} className={`devlog-line devlog-${entry.level.toLowerCase()}`}>
            {new Date(entry.timestamp).toLocaleTimeString()} {entry.level} [{entry.target}] {entry.message}
          </div>
        ))}
      </div>
    </aside>
  );
}
