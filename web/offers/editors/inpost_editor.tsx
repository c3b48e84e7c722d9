// Placeholder until the editor lands.
import { CommerceModal } from "../../shared/commerce/commerce";
import type { EditorProps } from "../use_offer_workflows";

export default function Editor({ details, on_close }: EditorProps) {
  return (
    <CommerceModal title={details.offer.title} on_close={on_close} wide>
      <div />
    </CommerceModal>
  );
}
