// The progress of a status path: the bar runs to the first step that is
// current or has an issue, else to the last done step, as a share of the
// steps less one (0 with at most one step).
export type StepState = "done" | "current" | "pending" | "issue";

export interface StatusStep {
  key: string;
  label: string;
  state: StepState;
  detail?: string;
}

export function status_path_progress(steps: readonly StatusStep[]): number {
  if (steps.length <= 1) return 0;
  let reached = steps.findIndex((step) => step.state === "current" || step.state === "issue");
  if (reached < 0) {
    reached = -1;
    steps.forEach((step, index) => {
      if (step.state === "done") reached = index;
    });
  }
  return Math.max(0, reached) / (steps.length - 1);
}
