// The order record as `get_order_details` (and the list page's rows) write
// it: every member optional on this side, since a list row carries fewer
// members than the details and the register leaves absent texts out.

export interface OrderItem {
  externalOfferId?: string | null;
  productName?: string | null;
  productUrl?: string | null;
  imageUrl?: string | null;
  quantity?: number | string | null;
  price?: string | null;
  currency?: string | null;
}

export interface OrderShipment {
  id: string;
  provider?: string | null;
  carrier?: string | null;
  trackingNumber?: string | null;
  labelPath?: string | null;
  status?: string | null;
  createdAt?: string | null;
}

export type DerivedStatus = "nieoplacone" | "do_wyslania" | "anulowane" | "wyslane" | "archiwum";

export interface OrderRecord {
  id: number;
  externalOrderId: string;
  marketplace?: string | null;
  accountName?: string | null;
  accountDisplayName?: string | null;
  orderCreatedAt?: string | null;
  derivedStatus?: DerivedStatus | string | null;
  totalToPay?: string | null;
  currency?: string | null;
  deliveryCost?: string | null;
  carrier?: string | null;
  deliveryMethodId?: string | null;
  deliveryMethodName?: string | null;
  messageToSeller?: string | null;
  externalUpdatedAt?: string | null;
  buyerLogin?: string | null;
  buyerEmail?: string | null;
  buyerFirstName?: string | null;
  buyerLastName?: string | null;
  buyerPhone?: string | null;
  deliveryFirstName?: string | null;
  deliveryLastName?: string | null;
  deliveryCompany?: string | null;
  deliveryStreet?: string | null;
  deliveryZipCode?: string | null;
  deliveryCity?: string | null;
  deliveryCountry?: string | null;
  deliveryPhone?: string | null;
  pickupPointId?: string | null;
  pickupPointName?: string | null;
  pickupStreet?: string | null;
  pickupZipCode?: string | null;
  pickupCity?: string | null;
  paymentType?: string | null;
  paymentProvider?: string | null;
  paymentFinishedAt?: string | null;
  paymentAmount?: string | null;
  invoiceRequired?: boolean | null;
  invoiceFirstName?: string | null;
  invoiceLastName?: string | null;
  invoiceCompany?: string | null;
  invoiceStreet?: string | null;
  invoiceZipCode?: string | null;
  invoiceCity?: string | null;
  invoiceCompanyIdType?: string | null;
  invoiceCompanyIdValue?: string | null;
  invoiceTaxId?: string | null;
  invoiceVatPayerStatus?: string | null;
  invoiceDueDate?: string | null;
  items?: OrderItem[] | null;
  shipments?: OrderShipment[] | null;
}

// One Allegro shipment as `get_shipments_info` answers it.
export interface AllegroShipmentInfo {
  id: string;
  createdDate?: string | null;
  carrier?: string | null;
  transport?: string[] | null;
  waybills?: string[] | null;
  canceled?: boolean | null;
}

// The stored invoice of an order, as far as the card reads it.
export interface OrderInvoice {
  id?: string | number | null;
  invoiceNumber?: string | null;
  documentType?: string | null;
  status?: string | null;
  ksefStatus?: string | null;
  [member: string]: unknown;
}
