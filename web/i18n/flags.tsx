// The two flags of the language choice, drawn as small vector images so they
// show without an emoji font.
export function Flag({ code }: { code: "pl" | "en" }) {
  if (code === "pl") {
    return (
      <svg className="flag" width="18" height="12" viewBox="0 0 18 12" aria-hidden="true">
        <rect width="18" height="6" fill="#ffffff" />
        <rect y="6" width="18" height="6" fill="#dc143c" />
      </svg>
    );
  }
  return (
    <svg className="flag" width="18" height="12" viewBox="0 0 60 40" aria-hidden="true">
      <rect width="60" height="40" fill="#012169" />
      <path d="M0,0 L60,40 M60,0 L0,40" stroke="#ffffff" strokeWidth="8" />
      <path d="M0,0 L60,40 M60,0 L0,40" stroke="#c8102e" strokeWidth="3" />
      <path d="M30,0 V40 M0,20 H60" stroke="#ffffff" strokeWidth="12" />
      <path d="M30,0 V40 M0,20 H60" stroke="#c8102e" strokeWidth="7" />
    </svg>
  );
}
