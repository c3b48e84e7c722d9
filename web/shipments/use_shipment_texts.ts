// The shipments view's own texts in the interface's language.
import { useCallback } from "react";
import { useLanguage } from "../i18n/language";
import { shipment_text, type ShipmentTextKey } from "../i18n/shipments_texts";

export type ShipmentText = (key: ShipmentTextKey, params?: { n?: number | string; time?: string }) => string;

export function useShipmentTexts(): ShipmentText {
  const { language } = useLanguage();
  return useCallback((key, params) => shipment_text(language, key, params), [language]);
}
