// The interface's entry: the language provider around the frame.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { call_command } from "./bridge/call_command";
import { transport } from "./bridge/transport";
import { App } from "./frame/app";
import { LanguageProvider } from "./i18n/language";
import "./styles/index.css";

// On the loopback test host (never in the window) scripted checks may call
// commands through the page's own bridge.
if (transport().kind === "http") {
  (window as unknown as { kartonixTest: unknown }).kartonixTest = { call_command };
}

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <LanguageProvider>
        <App />
      </LanguageProvider>
    </StrictMode>,
  );
}
