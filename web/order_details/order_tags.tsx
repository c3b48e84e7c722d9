// The tags of the header: the order's status bucket and its sales channel.
import { useLanguage } from "../i18n/language";
import { PlatformLogo, platform_label } from "../shared/channels";
import { text_of } from "./order_details_model";
import type { OrderRecord } from "./order_record";

// To ship is the accent tag, unpaid an outlined one, sent and archived
// neutral, cancelled neutral and struck through.
export function StatusTag({ status }: { status: string }) {
  const { t } = useLanguage();
  const look =
    status === "do_wyslania" ? "accent" : status === "nieoplacone" ? "outline" : status === "anulowane" ? "struck" : "neutral";
  return <span className={`od-tag od-tag-${look}`}>{status ? t(`status_${status}`) : "—"}</span>;
}

export function OrderHeaderTags({ order }: { order: OrderRecord }) {
  const { t } = useLanguage();
  const platform = text_of(order.marketplace);
  return (
    <>
      <StatusTag status={text_of(order.derivedStatus)} />
      <span className="od-tag od-tag-neutral od-tag-platform">
        <PlatformLogo platform={platform} size={16} />
        {platform_label(platform, t)}
      </span>
    </>
  );
}
