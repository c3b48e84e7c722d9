// Placeholder until the transfer dialog lands.
import { CommerceModal } from "../../shared/commerce/commerce";
import type { Integration } from "../../state/records";
import type { TransferResult } from "../api";
import type { OfferRecord } from "../offers_model";

export interface TransferDialogProps {
  source: OfferRecord;
  integrations: Integration[];
  on_close: () => void;
  on_done: (result: TransferResult, platform: string) => void;
}

export default function TransferDialog({ source, on_close }: TransferDialogProps) {
  return (
    <CommerceModal title={source.title} on_close={on_close}>
      <div />
    </CommerceModal>
  );
}
