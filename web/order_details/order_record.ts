// The order records of the details, declared with their commands in the
// catalogue (state/records.ts).
export type { OrderItem, OrderShipment, DerivedStatus, OrderRecord, AllegroShipmentInfo, OrderInvoice } from "../state/records";
