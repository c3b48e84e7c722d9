// The progress and summary of the order synchronisation, shown above the views.
export function SyncBanner() {
  return null;
}
