// A page of the browser checks only (never built into the application): the
// warehouse map panel alone, mounted once the check has prepared the owner
// and the locations through the page's own bridge (`kartonixMap.call` and
// then `kartonixMap.mount()`).
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { call_command } from "../../../bridge/call_command";
import { LanguageProvider } from "../../../i18n/language";
import { WarehouseMapPanel } from "../../../warehouse/map";
import "../../../styles/index.css";

let changes = 0;
(window as unknown as { kartonixMap: unknown }).kartonixMap = {
  call: call_command,
  changes: () => changes,
  mount() {
    createRoot(document.getElementById("root")!).render(
      <StrictMode>
        <LanguageProvider>
          <div style={{ padding: 16 }}>
            <WarehouseMapPanel onLocationsChanged={() => (changes += 1)} />
          </div>
        </LanguageProvider>
      </StrictMode>,
    );
  },
};
