// The banner of a finished transfer or publication on several accounts,
// worded in the language of the moment from the outcome's messages.
import { useLanguage } from "../i18n/language";
import { result_text, type ResultBanner } from "./use_offer_workflows";

export function OfferResultBanner({ result }: { result: ResultBanner }) {
  const { t } = useLanguage();
  return (
    <div
      className={`ofr-alert ${result.warn ? "ofr-alert-warn" : "ofr-alert-good"}`}
      role="status"
      data-result={result.warn ? "warn" : "good"}
    >
      {result_text(result, t)}
    </div>
  );
}
