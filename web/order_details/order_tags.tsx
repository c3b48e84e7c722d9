// The tags of the header: the order's status bucket and its sales channel.
import { useLanguage } from "../i18n/language";
import { status_tag_look } from "../shared/orders/status_tag";
import { PlatformLogo, platform_label } from "../shared/channels";
import { text_of } from "./order_details_model";
import type { OrderRecord } from "./order_record";

// The bucket's tag in the look the orders list gives it.
export function StatusTag({ status }: { status: string }) {
  const { t } = useLanguage();
  return <span className={`od-tag od-tag-${status_tag_look(status)}`}>{status ? t(`status_${status}`) : "—"}</span>;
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
