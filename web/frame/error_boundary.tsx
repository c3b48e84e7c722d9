// Catches rendering failures so one broken screen does not take the window
// down: the failure is logged (and, being an ERROR entry, reported) and a
// card with retry, escape (when given) and reload replaces the children.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { useLanguage } from "../i18n/language";
import { log_event } from "./client_log";

interface Props {
  variant: "app" | "view";
  escape?: (() => void) | null;
  children: ReactNode;
}

function FailureCard({
  variant,
  failure,
  retry,
  escape,
}: {
  variant: "app" | "view";
  failure: Error;
  retry: () => void;
  escape?: (() => void) | null;
}) {
  const { t } = useLanguage();
  return (
    <div className="boundary-card" role="alert">
      <div className="boundary-icon" aria-hidden="true">
        ⚠
      </div>
      <h2>{t(variant === "app" ? "eb_app_title" : "eb_view_title")}</h2>
      <p>{t("eb_body")}</p>
      <div className="boundary-actions">
        <button type="button" className="btn btn-primary" onClick={retry}>
          {t("eb_retry")}
        </button>
        {escape && (
          <button type="button" className="btn" onClick={escape}>
            {t("eb_escape")}
          </button>
        )}
        <button type="button" className="btn" onClick={() => window.location.reload()}>
          {t("eb_reload")}
        </button>
      </div>
      <details>
        <summary>{t("eb_details")}</summary>
        <pre>{`${failure.name}: ${failure.message}\n${failure.stack ?? ""}`}</pre>
      </details>
      <p className="boundary-note">{t("eb_reported")}</p>
    </div>
  );
}

export class ErrorBoundary extends Component<Props, { failure: Error | null }> {
  state = { failure: null as Error | null };

  static getDerivedStateFromError(failure: unknown) {
    return { failure: failure instanceof Error ? failure : new Error(String(failure)) };
  }

  componentDidCatch(failure: unknown, info: ErrorInfo) {
    const error = failure instanceof Error ? failure : new Error(String(failure));
    const stack = (info.componentStack ?? "")
      .split("\n")
      .map((line) => line.trim())
      .filter((line) => line !== "")
      .slice(0, 8)
      .join("\n");
    log_event("ERROR", "frontend.boundary", `${this.props.variant}: ${error.message}`, error, stack);
  }

  render() {
    const { failure } = this.state;
    if (!failure) return this.props.children;
    const escape = this.props.escape;
    return (
      <FailureCard
        variant={this.props.variant}
        failure={failure}
        retry={() => this.setState({ failure: null })}
        escape={
          escape
            ? () => {
                this.setState({ failure: null });
                escape();
              }
            : null
        }
      />
    );
  }
}
