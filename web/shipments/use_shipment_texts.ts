// The shipments view's texts (the dictionary's shp_ keys) in the interface's language.
import { useCallback } from "react";
import type { MessageKey } from "../i18n/dictionary";
import { useLanguage } from "../i18n/language";

export type ShipmentTextKey = Extract<MessageKey, `shp_${string}`>;
export type ShipmentText = (key: ShipmentTextKey, params?: { n?: number | string; time?: string }) => string;

export function useShipmentTexts(): ShipmentText {
  const { t } = useLanguage();
  return useCallback((key, params) => t(key, params), [t]);
}
