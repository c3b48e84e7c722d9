// The application's commands and the records they take and reply, as the
// application writes them (camelCase keys; absent optional values as null or
// missing). Each command is declared once, in `Commands` below, with its
// argument object and its reply; `call` is the one typed way to send one.
// The shell's tests read the names of `Commands` and compare them with the
// commands the application and the shell register (tests/shell), so a
// command renamed or gone on either side fails a test.
import { call_command, type CallOptions } from "../bridge/call_command";
import { transport, type CommandArgs } from "../bridge/transport";
import type { Language } from "../i18n/dictionary";
import type { CarrierBucket } from "../shared/channels/carriers";
import type { ChannelFacet } from "../shared/channels/platforms";
import type { StoredInvoice } from "../shared/invoices/invoice_value";
import type { SellerProfile } from "../shared/invoices/api";
import type { OrderRow } from "../shared/orders/order_row";
import type { PostingPoint } from "../shared/shipping/form_model";
import type { ErliReply, InpostReply } from "../shared/shipping/dispatch";
import type { UpdateInfo } from "./updates";

// ---- The frame and the accounts ----------------------------------------------

// One connected account (marketplace or carrier) of `get_integrations`.
export interface Integration {
  id: string;
  platform: string;
  accountKey?: string | null;
  accountName?: string | null;
  status?: string | null;
  errorAction?: string | null;
  errorMessage?: string | null;
  collectOrders?: boolean;
}

// The key an account goes by in the import quota, the progress steps and the
// commands: its account key, else its account name.
export function integration_account_key(integration: { accountKey?: string | null; accountName?: string | null }): string {
  return (integration.accountKey ?? "") || (integration.accountName ?? "");
}

// The InPost ShipX connection of `get_inpost_integration`.
export interface ShipxConnection {
  connected?: boolean;
  orgId?: string | number | null;
  orgName?: string | null;
}

// One Allegro account of `get_allegro_accounts` (under "accounts").
export interface AllegroAccount {
  integrationId: string;
  allegroId: string;
  login: string;
  firstName: string | null;
  lastName: string | null;
  email: string | null;
  accountName: string;
}

// One printer of `list_printers`.
export interface PrinterInfo {
  name: string;
  isDefault: boolean;
  offline: boolean;
  status: string; // a message key, print_status_*
  jobs: number;
}

export type LogLevel = "ERROR" | "WARN" | "INFO" | "DEBUG" | "TRACE";

export interface LogEntry {
  timestamp: string;
  level: string;
  target: string;
  message: string;
}

// The automatic retention run's reply as read here: the orders it removed
// and the old ones it kept because they still wait to be shipped.
export interface RetentionReply {
  orders?: number;
  keptToShip?: number;
}

export interface CurrentUser {
  userId?: string | null;
  email?: string | null;
}

export interface RegisterInput {
  email: string;
  password: string;
  name: string;
  surname: string;
  phone: string;
  companyName: string | null;
}

// The support request and the developer log panel.
export interface SupportRequest {
  category: string;
  subject: string;
  message: string;
  user: string;
  email: string;
}

// One ERROR entry of the interface's own log, already redacted (client_log.ts).
export interface ClientErrorRecord {
  level: "ERROR";
  target: string;
  message: string;
  stack: string | null;
}

export interface AccountOptions {
  collectOrders: boolean;
  orders: number;
  offers: number;
  returns: number;
  products: number;
}

export interface PurgeAllReply {
  orders?: number;
  offers?: number;
  returns?: number;
  products?: number;
}

// ---- Orders and the order details --------------------------------------------

export interface OrdersQuery {
  page: number;
  pageSize: number;
  status?: string; // a status bucket (STATUS_BUCKETS of the orders view)
  channels?: string[];
  search?: string;
  carriers?: string[];
}

// A search of the first page across every status (the returns view's order link).
export interface OrdersSearch {
  search: string;
  status: "all";
  pageSize: number;
}

export interface OrdersPageReply {
  orders?: OrderRow[];
  total?: number;
  page?: number;
  statusCounts?: Record<string, number>;
  carrierBuckets?: CarrierBucket[];
  channels?: ChannelFacet[];
}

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

// The delivery address of `update_order_delivery` (under "request").
export interface DeliveryAddressRequest {
  orderId: number;
  firstName: string;
  lastName: string;
  company: string;
  street: string;
  zipCode: string;
  city: string;
  country: string;
  phone: string;
}

// ---- Shipments and the courier -----------------------------------------------

export interface ShipmentRecord {
  id?: string | null;
  provider?: string | null;
  marketplace?: string | null;
  status?: string | null;
  service?: string | null;
  labelPath?: string | null;
  externalStatus?: string | null;
  trackingNumber?: string | null;
}

export interface ShipmentOrder extends OrderRow {
  deliveryZipCode?: string | null;
  pickupPointId?: string | null;
  buyerCompanyName?: string | null;
  paymentFinishedAt?: string | null;
  externalUpdatedAt?: string | null;
}

export interface ShipmentRow {
  key: string;
  order: ShipmentOrder;
  shipment: ShipmentRecord;
  tracking?: string | null;
  carrierKey?: string | null;
  createdAt?: string | null;
  stale?: boolean;
}

export interface ShipmentTotals {
  total: number;
  moving: number;
  ready: number;
  delivered: number;
  stale: number;
  missingTracking: number;
}

export interface ShipmentBucket {
  carrier?: string | null;
  count?: number | null;
}

export interface ShipmentsPageReply {
  rows?: ShipmentRow[];
  total?: number;
  page?: number;
  statusCounts?: Record<string, number>;
  carrierBuckets?: ShipmentBucket[];
  channels?: ChannelFacet[];
  totals?: Partial<ShipmentTotals>;
}

export interface ShipmentsQuery {
  page: number;
  pageSize: number;
  status?: string;
  channels?: string[];
  search?: string;
  carriers?: string[];
}

export interface CreatedShipment {
  shipmentId: string;
  orderId: string;
  waybill?: string | null;
  carrier?: string | null;
  createdDate?: string | null;
  status?: string | null;
  canceled?: boolean;
}

export interface PickupGroup {
  carrier: string;
  program?: string | null;
  shipmentIds: string[];
}

export interface SenderAddress {
  name?: string | null;
  company?: string | null;
  street?: string | null;
  postalCode?: string | null;
  city?: string | null;
}

export interface CourierData {
  created?: CreatedShipment[];
  prep?: { groups?: PickupGroup[]; carriers?: string[]; address?: SenderAddress | null };
}

// One Allegro delivery service of `get_delivery_services` (the shipment form
// and the courier view read it).
export interface DeliveryService {
  deliveryMethodId?: string | null;
  carrierId?: string | null;
  realCarrier?: string | null;
  name?: string | null;
  owner?: string | null;
}

export interface PickupSlot {
  date: string;
  minTime?: string | null;
  maxTime?: string | null;
}

export interface PickupHistoryRow {
  createdAt?: string | null;
  login?: string | null;
  date?: string | null;
  minTime?: string | null;
  maxTime?: string | null;
  pickupId?: string | null;
  count?: number | null;
  shipmentIds?: string[] | null;
}

export interface BulkOutcome {
  orderId?: string;
  orderDbId: number;
  shipmentId?: string;
  error?: string;
}

export interface CreatePickupRequest {
  login: string;
  carrier: string;
  shipmentIds: string[];
  date: string;
  minTime: string | null;
  maxTime: string | null;
  address: SenderAddress | null;
}

// ---- Offers ------------------------------------------------------------------

export type OfferStatus = "DRAFT" | "READY" | "ACTIVE" | "PAUSED" | "ENDED" | "ERROR";

export interface OfferIssue {
  code: string;
  path?: string | null;
}

export interface OfferRecord {
  id: number;
  sourcePlatform: string;
  accountName?: string | null;
  externalOfferId?: string | null;
  title: string;
  sku: string;
  ean?: string | null;
  brand?: string | null;
  status: OfferStatus;
  syncStatus: string;
  priceAmount: number;
  currency: string;
  availableQuantity: number;
  taxRate: string;
  category?: string | null;
  conditionCode: string;
  description?: string | null;
  primaryImageUrl?: string | null;
  validationIssues?: OfferIssue[] | null;
  revision: number;
  updatedAt: string;
}

export interface OfferFacet {
  key: string;
  label?: string | null;
  count: number;
  platforms?: string[] | null;
}

export interface OfferStockValue {
  currency: string;
  amount: number;
}

export interface OfferPage {
  offers: OfferRecord[];
  total: number;
  page: number;
  pageSize: number;
  platformFacets: OfferFacet[];
  accountFacets: OfferFacet[];
  statusCounts: Partial<Record<OfferStatus, number>>;
  activeStockValues: OfferStockValue[];
}

export interface OfferListQuery {
  page: number;
  pageSize: number;
  search: string | null;
  status: OfferStatus | null;
  accounts: string[];
}

export interface EditorDetails {
  offer: OfferRecord;
  sourcePayload: unknown;
  editablePayload: unknown;
}

export interface FilePayload {
  id: number;
  fileName: string;
  contentType: string;
  bytes: number[];
}

export interface TransferOptions {
  description: "FULL" | "TEXT_ONLY" | "NONE";
  images: "COPY_URLS" | "UPLOAD_COPIES" | "NONE";
  copyPrice: boolean;
  priceMarkupPercent: number;
  quantityOverride: number | null;
  copyTaxRate: boolean;
  copyHandlingTime: boolean;
  copySafety: boolean;
  categoryId: null;
}

export interface TransferField {
  key: string;
  status: "COPIED" | "CONVERTED" | "MANUAL" | "UNSUPPORTED";
  detail?: string | null;
}

export interface TransferPreview {
  sourcePlatform: string;
  targetPlatform: string;
  capabilities: {
    platform: string;
    maxTitleLen: number;
    images: { copyUrls: boolean; uploadCopies: boolean; uploadNeedsPublishedOffer: boolean; maxImages: number };
    needsCategory: boolean;
  };
  fields: TransferField[];
  imageCount: number;
  suggestedCategoryId?: string | null;
  titlePreview: string;
  titleTruncated: boolean;
}

export interface TransferResult {
  created: unknown[];
  failed: { accountName: string }[];
  queuedImages: number;
  details?: EditorDetails | null;
}

export interface OfferSyncResult {
  accountsSynced: number;
  fetched: number;
  saved: number;
  conflicts: number;
  failedPlatforms: string[];
}

// ---- Returns -----------------------------------------------------------------

export type ReturnStatus =
  "REQUESTED" | "AUTHORIZED" | "IN_TRANSIT" | "RECEIVED" | "INSPECTING" | "ACCEPTED" | "REFUNDED" | "REJECTED" | "CLOSED";

export type ReturnResolution = "PENDING" | "REFUND" | "PARTIAL_REFUND" | "REPLACEMENT" | "REPAIR" | "STORE_CREDIT";

export type RefundStatus = "NOT_REQUIRED" | "PENDING" | "COMPLETED" | "FAILED";

export type ReturnType = "WITHDRAWAL" | "COMPLAINT" | "MARKETPLACE_RETURN";

export type RestockPolicy = "INSPECT" | "RESTOCK" | "QUARANTINE" | "DISPOSE" | "RETURN_TO_SUPPLIER";

export interface RefundBankAccount {
  owner?: string | null;
  accountNumber?: string | null;
  iban?: string | null;
  swift?: string | null;
  address?: string | null;
}

export interface ReturnItem {
  id: number;
  orderItemId?: string | null;
  sku?: string | null;
  name: string;
  imageUrl?: string | null;
  quantity: number;
  itemCondition: string;
  resolution: ReturnResolution;
}

// One case of `list_returns` (newest request first).
export interface ReturnCase {
  id: number;
  sourcePlatform: string;
  accountName?: string | null;
  externalReturnId?: string | null;
  externalStatus?: string | null;
  paymentId?: string | null;
  refundId?: string | null;
  refundError?: string | null;
  refundBankAccount?: RefundBankAccount | null;
  rejectionCode?: string | null;
  rejectionReason?: string | null;
  commissionClaimIds?: string | null;
  commissionClaimStatus?: string | null;
  returnLabelPath?: string | null;
  returnLabelTracking?: string | null;
  returnLabelCarrier?: string | null;
  orderDbId?: number | null;
  externalOrderId?: string | null;
  customerName: string;
  customerEmail?: string | null;
  returnType: ReturnType;
  status: ReturnStatus;
  resolution: ReturnResolution;
  reasonCode: string;
  reasonDetails?: string | null;
  requestedAt: string;
  refundDueAt?: string | null;
  receivedAt?: string | null;
  refundedAt?: string | null;
  refundStatus: RefundStatus;
  refundAmount: number;
  currency: string;
  returnCarrier?: string | null;
  trackingNumber?: string | null;
  restockPolicy: RestockPolicy;
  notes?: string | null;
  revision: number;
  createdAt: string;
  updatedAt: string;
  items: ReturnItem[];
}

// The reply of `sync_marketplace_return_platform`.
export interface ReturnSyncSummary {
  accountsSynced: number;
  fetched: number;
  saved: number;
  pendingRefunds: number;
  setAside?: { account: string; returnId: string; reason: string }[];
}

export interface ReturnItemInput {
  orderItemId: string | null;
  sku: string | null;
  name: string;
  quantity: number;
  itemCondition: string;
  resolution: ReturnResolution;
}

// The argument `input` of `save_return`, keys in the order the application
// documents them.
export interface SaveReturnInput {
  id: number | null;
  expectedRevision: number | null;
  orderDbId: number | null;
  externalOrderId: string | null;
  customerName: string;
  customerEmail: string | null;
  returnType: ReturnType;
  resolution: ReturnResolution;
  reasonCode: string;
  reasonDetails: string | null;
  requestedAt: string;
  refundDueAt: string | null;
  refundAmount: number;
  currency: string;
  returnCarrier: string | null;
  trackingNumber: string | null;
  restockPolicy: RestockPolicy;
  notes: string | null;
  items: ReturnItemInput[];
}

// The receiver of a return label; remembered on this computer.
export interface ReturnLabelAddress {
  name?: string;
  companyName?: string;
  street?: string;
  postCode?: string;
  city?: string;
  countryCode?: string;
  phone?: string;
  email?: string;
  targetPoint?: string;
}

// ---- Warehouse ---------------------------------------------------------------

export interface StockProductRow {
  id: number;
  sku: string;
  ean?: string | null;
  name: string;
  imageUrl?: string | null;
  unitValue?: string | null;
  currency?: string | null;
  qty: number;
  minQty: number;
  effectiveMinQty: number;
  location?: string | null;
  archived: boolean;
  placedQty: number;
  unplacedQty: number;
  placeCount: number;
  offerCount: number;
  low: boolean;
  out: boolean;
}

export interface StockSettings {
  lowThreshold: number;
  defaultLowThreshold: number;
}

export interface StockPlacement {
  code: string;
  qty: number;
  onMap?: boolean;
  name?: string | null;
}

export interface StockHistoryRow {
  delta: number;
  reason: string;
  note?: string | null;
  refId?: string | null;
  createdAt: string;
}

export interface StockChannel {
  marketplace: string;
  account?: string | null;
  offerId: string;
  title?: string | null;
  url?: string | null;
  channelQty?: number | null;
  price?: number | null;
  currency?: string | null;
  sold30?: number | null;
  status?: string | null;
  syncedAt?: string | null;
}

export interface StockCard extends Omit<StockProductRow, "placeCount" | "offerCount"> {
  lowThreshold: number;
  createdAt: string;
  lastPushedQty?: number | null;
  reserved: number;
  available: number;
  sold30: number;
  received30: number;
  placements: StockPlacement[];
  history: StockHistoryRow[];
  channels: StockChannel[];
}

export interface QtyChangeReply {
  qty: number;
  pushed: number;
  pushError?: string | null;
}

export interface ImportCandidate {
  offerId: string;
  marketplace?: string | null;
  account?: string | null;
  name?: string | null;
  imageUrl?: string | null;
  sku?: string | null;
  ean?: string | null;
  qty?: number | null;
  unitValue?: string | null;
  ordersCount?: number | null;
}

export interface BulkReceiveReply {
  applied: { productId: number; name: string; sku: string; location?: string | null; added: number; qty: number }[];
  notFound: string[];
  badLocations: string[];
  pushed: number;
}

export interface MovementsQuery {
  days: number;
  reason: string | null;
  search: string | null;
  page: number;
  pageSize: number;
}

export interface MovementRow {
  id: number;
  productId: number;
  name: string;
  sku: string;
  imageUrl?: string | null;
  createdAt: string;
  reason: string;
  delta: number;
  note?: string | null;
  refId?: string | null;
}

export interface MovementsReply {
  summary: { received: number; sold: number; adjusted: number; counted: number };
  series: { date: string; inbound: number; outbound: number }[];
  topSellers: { productId: number; name: string; sku: string; qty: number; sold: number }[];
  rows: MovementRow[];
  total: number;
  page: number;
}

export interface ProductInput {
  id: number | null;
  sku: string;
  ean: string | null;
  name: string;
  imageUrl: string | null;
  unitValue: string | null;
  minQty: number;
  location: string | null;
  initialQty: number | null;
}

export type Kind = "warehouse" | "building" | "zone" | "rack" | "bin";

// The stored fields of one location (world units: 1 unit = 1 screen pixel at zoom 1).
export interface LocationFields {
  parentId: number | null;
  kind: Kind;
  name: string;
  code: string;
  color: string;
  capacity: number;
  pickable: boolean;
  priority: number;
  x: number;
  y: number;
  width: number;
  height: number;
  shape: string;
  rotation: number;
  meta: Record<string, unknown> | null;
}

// One location of the map's reply.
export interface MapNode extends LocationFields {
  id: number;
  units: number; // placed at this location and below it
  productCount?: number;
}

export interface LocationMap {
  nodes: MapNode[];
  unassignedProducts: number;
  unassignedUnits: number;
}

// The argument `input` of stock_upsert_location: always the whole location
// (id null creates one).
export interface LocationInput extends LocationFields {
  id: number | null;
}

export interface ContentRow {
  productId: number;
  name: string;
  sku: string;
  code: string;
  qty: number;
}

// ---- Invoices and printing ---------------------------------------------------

// Seller profiles and KSeF connections.
export interface KsefConnection {
  id: string;
  localProfileId?: string | null;
  environment?: string | null;
  status?: string | null;
  certificateSerialNumber?: string | null;
  certificateValidTo?: string | null;
  localCertificateStored?: boolean | null;
  [key: string]: unknown;
}

export type PrintKind = "label" | "invoice";

export type EngineKind = "pdfium" | "sumatra" | "system_viewer";

export interface PrintTarget {
  printer: string | null; // null: the system's default printer
  copies: number; // 1 to 20
}

export interface PrintSettings {
  label: PrintTarget;
  invoice: PrintTarget;
}

export interface EngineStatus {
  kind: EngineKind;
  silent: boolean;
  pdfiumPath: string | null;
  sumatraPath: string | null;
  hint: string; // a message key, print_engine_hint_*
}

export interface PrintJob {
  id: number;
  createdAt: string;
  kind: string;
  document: string;
  printer: string | null;
  copies: number;
  engine: string | null;
  status: string; // "ok" or "error"
  message: string | null;
  reprintable: boolean;
}

// ---- Statistics and settings -------------------------------------------------

export interface DashboardBucket {
  day: string;
  marketplace: string;
  carrier: string;
  accountName: string;
  accountDisplayName: string;
  currency: string;
  orders: number;
  units: number;
  revenue: number;
}

export interface DashboardProduct {
  sku: string;
  name: string;
  marketplace: string;
  accountName: string;
  currency: string;
  units: number;
  revenue: number;
}

export interface DashboardStats {
  days: number;
  rangeStart: string;
  previousStart: string;
  buckets: DashboardBucket[];
  products: DashboardProduct[];
  // False when the retention run removed orders of the previous period.
  previousComplete?: boolean;
}

export interface FxRatesReply {
  base?: string;
  date?: string;
  rates: Record<string, number>;
}

export interface StorageStats {
  dbBytes: number;
  walBytes: number;
  labelsBytes: number;
  labelsFiles: number;
  oldestOrder?: string | null;
  tables: { name: string; bytes: number }[];
}

export interface RetentionSettings {
  enabled: boolean;
  months: number;
}

// The reply of `purge_all_local_data`.
export interface PurgeAllLocalReply {
  orders: number;
  labelsDeleted: number;
  freedBytes: number;
}

// The handle of an offered update (a resource of the updater plug-in).
export interface UpdateHandle {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string;
  rawJson: unknown;
}

// ---- The catalogue ---------------------------------------------------------

// A command's argument object and reply. `NoArgs`: the command takes none.
export interface Command<Args extends object, Reply> {
  args: Args;
  reply: Reply;
}
export type NoArgs = Record<string, never>;
type Account = { account: string | null };
type LabelPrint = { pdfPath: string; kind: "label"; printerName: string | null };

// Every command the interface sends, one line each, by name. The replies
// are typed as wide as the readers take them.
export interface Commands {
  // Session, sign-in and registration
  server_is_logged_in: Command<NoArgs, boolean>;
  server_account_identity: Command<NoArgs, { userId?: unknown; email?: unknown } | null>;
  set_current_user: Command<{ userId: string; email: null }, null>;
  get_current_user: Command<NoArgs, CurrentUser | null>;
  sync_account_tokens: Command<NoArgs, unknown>;
  server_logout: Command<NoArgs, unknown>;
  get_recent_login_emails: Command<NoArgs, unknown>;
  remember_login_email: Command<{ email: string }, null>;
  server_login: Command<{ email: string; password: string }, unknown>;
  server_register: Command<RegisterInput, { registrationToken?: string | null } | null>;
  server_confirm_registration: Command<{ registrationToken: string; emailCode: string; phoneCode: string; email: string }, unknown>;
  google_login: Command<NoArgs, unknown>;
  server_change_password: Command<{ oldPassword: string; newPassword: string }, unknown>;
  // Support, logs and error reporting
  submit_support_request: Command<SupportRequest, unknown>;
  get_dev_logs: Command<NoArgs, LogEntry[]>;
  clear_dev_logs: Command<NoArgs, unknown>;
  report_client_error: Command<ClientErrorRecord, unknown>;
  get_error_reporting_enabled: Command<NoArgs, boolean>;
  set_error_reporting_enabled: Command<{ enabled: boolean }, unknown>;
  // Accounts
  get_integrations: Command<NoArgs, Integration[] | null>;
  refresh_integrations: Command<NoArgs, Integration[] | null>;
  get_allegro_accounts: Command<NoArgs, { accounts?: AllegroAccount[] } | null>;
  get_inpost_integration: Command<NoArgs, ShipxConnection | null>;
  start_allegro_auth: Command<{ lang: Language }, unknown>;
  start_inpost_merchant_auth: Command<{ lang: Language }, unknown>;
  set_erli_token: Command<{ token: string; accountName: null }, { connected?: boolean } | null>;
  set_inpost_token: Command<{ token: string }, ShipxConnection | null>;
  get_account_options: Command<{ integrationId: string }, AccountOptions>;
  set_account_collect_orders: Command<{ integrationId: string; enabled: boolean }, unknown>;
  purge_account_orders: Command<{ integrationId: string }, number>;
  purge_account_stock: Command<{ integrationId: string }, number>;
  purge_account_all: Command<{ integrationId: string }, PurgeAllReply>;
  disconnect_integration: Command<{ integrationId: string; purgeOrders: boolean; purgeStock: boolean }, unknown>;
  // Orders
  get_orders_page: Command<{ query: OrdersQuery | OrdersSearch }, OrdersPageReply>;
  get_orders_ready_to_ship: Command<{ marketplace: string | null; account: string | null }, OrderRow[] | null>;
  get_order_details: Command<{ orderId: number }, OrderRecord | null>;
  update_order_delivery: Command<{ request: DeliveryAddressRequest }, null>;
  sync_allegro_orders: Command<Account, unknown>;
  sync_erli_orders: Command<Account, unknown>;
  sync_inpost_merchant_orders: Command<Account, unknown>;
  run_retention_if_due: Command<NoArgs, RetentionReply | null>;
  // Shipments and labels
  get_shipments_page: Command<{ query: ShipmentsQuery }, ShipmentsPageReply>;
  sync_shipment_details: Command<{ limit: number | null }, number>;
  get_shipments_info: Command<{ login: string; shipmentIds: string[] }, AllegroShipmentInfo[]>;
  // The label and the protocol reply the path of the saved file.
  get_label: Command<{ login: string; shipmentIds: string[]; pageSize: string; fileName: string }, string>;
  get_shipment_protocol: Command<{ login: string; shipmentIds: string[] }, string>;
  print_label: Command<LabelPrint, unknown>;
  create_shipment: Command<
    { login: string; orderId: string; orderDbId: number; input: Record<string, unknown>; deliveryMethodId: string | null },
    { shipmentId?: string | null } | string | null
  >;
  mark_order_sent: Command<{ login: string; orderId: string; orderDbId: number }, unknown>;
  cancel_shipment: Command<{ login: string; shipmentId: string; orderId: string; orderDbId: number }, unknown>;
  create_inpost_shipment: Command<{ request: Record<string, unknown> }, InpostReply | null>;
  create_inpost_merchant_shipment: Command<{ request: Record<string, unknown> }, InpostReply | null>;
  create_erli_parcel: Command<{ request: Record<string, unknown> }, ErliReply | null>;
  erli_mark_shipped: Command<Record<string, unknown>, unknown>;
  get_erli_posting_points: Command<{ account: string }, PostingPoint[] | null>;
  get_delivery_proposal: Command<{ login: string; orderId: string }, { suggestedInput?: Record<string, unknown> | null } | null>;
  get_delivery_services: Command<{ login: string }, DeliveryService[] | null>;
  // Courier pickups
  get_pickups: Command<NoArgs, PickupHistoryRow[] | null>;
  get_courier_data: Command<{ login: string }, CourierData | null>;
  create_shipments_for_orders: Command<{ login: string; orders: { orderId: string; orderDbId: number }[] }, BulkOutcome[] | null>;
  get_pickup_times: Command<{ login: string; shipmentIds: string[]; address: SenderAddress | null }, PickupSlot[] | null>;
  create_pickup: Command<{ request: CreatePickupRequest }, { pickupId?: string; pickups?: number } | null>;
  // Offers
  list_offers: Command<{ query: OfferListQuery }, OfferPage>;
  get_marketplace_offer_details: Command<{ id: number }, EditorDetails>;
  save_offer: Command<{ input: Record<string, unknown> }, number>;
  change_offer_status: Command<{ id: number; status: OfferStatus }, OfferRecord>;
  push_marketplace_offer: Command<{ id: number }, unknown>;
  delete_offer: Command<{ id: number }, unknown>;
  create_marketplace_offer_draft: Command<{ input: { platform: string; accountName: string } }, EditorDetails>;
  save_marketplace_offer_details: Command<{ input: { id: number; expectedRevision: number; editablePayload: unknown } }, unknown>;
  remember_offer_category_mapping: Command<{ sourceId: number; targetId: number }, unknown>;
  upload_marketplace_offer_image: Command<{ input: FilePayload }, string>;
  upload_marketplace_offer_attachment: Command<{ input: FilePayload }, { id: string }>;
  get_marketplace_offer_editor_context: Command<
    { id: number; categoryId: string | null; categoryQuery: null; categoryParentId: null },
    Record<string, unknown>
  >;
  get_marketplace_offer_categories: Command<{ id: number; parentId: string | null; query: string | null }, unknown[]>;
  save_marketplace_gpsr_party: Command<{ input: { id: number; kind: "PERSON" | "PRODUCER"; value: unknown } }, Record<string, unknown>>;
  save_marketplace_size_table: Command<{ input: { id: number; value: unknown } }, Record<string, unknown>>;
  preview_offer_transfer: Command<{ sourceId: number; targetPlatform: string }, TransferPreview>;
  transfer_offer_to_platform: Command<
    { input: { sourceId: number; targetPlatform: string; targetAccounts: string[]; options: TransferOptions } },
    TransferResult
  >;
  sync_marketplace_offer_platform: Command<{ platform: string; account: string }, OfferSyncResult>;
  // Returns
  list_returns: Command<NoArgs, ReturnCase[]>;
  transition_return: Command<{ id: number; status: ReturnStatus }, unknown>;
  execute_return_refund: Command<{ id: number }, unknown>;
  reject_marketplace_return: Command<{ input: { id: number; code: string; reason?: string } }, unknown>;
  delete_return: Command<{ id: number }, unknown>;
  sync_marketplace_return_platform: Command<{ platform: string; account: string }, ReturnSyncSummary>;
  save_return: Command<{ input: SaveReturnInput }, number>;
  claim_return_commission: Command<{ id: number }, unknown>;
  refresh_return_commission: Command<{ id: number }, unknown>;
  create_return_label: Command<
    { request: { returnId: number; receiver: ReturnLabelAddress; sender?: ReturnLabelAddress; weightKg: number } },
    { trackingNumber: string }
  >;
  // Warehouse
  stock_list_products: Command<{ includeArchived: boolean }, StockProductRow[] | null>;
  stock_get_settings: Command<NoArgs, StockSettings>;
  stock_set_settings: Command<{ lowThreshold: number }, StockSettings>;
  stock_upsert_product: Command<ProductInput, number>;
  stock_import_candidates_count: Command<NoArgs, number>;
  stock_get_product: Command<{ id: number }, StockCard>;
  stock_adjust_qty: Command<{ id: number; delta: number; reason: string; note: string | null; location: string | null }, QtyChangeReply>;
  stock_set_qty: Command<{ id: number; qty: number; note: null }, QtyChangeReply>;
  stock_archive_product: Command<{ id: number; archived: boolean }, null>;
  stock_set_placement: Command<{ productId: number; code: string; qty: number }, unknown>;
  stock_move_placement: Command<{ productId: number; fromCode: string; toCode: string; qty: number }, unknown>;
  stock_bulk_receive: Command<{ items: { sku: string; qty: number; location: string | null }[] }, BulkReceiveReply>;
  stock_scan_receive: Command<{ productCode: string; locationCode: string; qty: number }, { name: string; location: string; qty: number }>;
  stock_movements: Command<MovementsQuery, MovementsReply>;
  stock_sync: Command<NoArgs, { pushed: number; errors: number; lastError?: string | null }>;
  stock_overview: Command<NoArgs, { low?: number | null }>;
  stock_import_candidates: Command<NoArgs, ImportCandidate[] | null>;
  stock_import_allegro_offers: Command<{ account: string }, ImportCandidate[] | null>;
  stock_import_erli_offers: Command<{ account: string }, ImportCandidate[] | null>;
  stock_import_inpost_merchant_offers: Command<{ account: string }, ImportCandidate[] | null>;
  stock_import_offers: Command<{ items: Record<string, unknown>[] }, { created: number; mapped: number }>;
  stock_location_map: Command<NoArgs, LocationMap>;
  stock_upsert_location: Command<{ input: LocationInput }, number>;
  stock_delete_location: Command<{ id: number }, unknown>;
  stock_create_starter_layout: Command<NoArgs, unknown>;
  stock_location_contents: Command<{ code: string }, { rows?: ContentRow[] | null }>;
  // Invoices and KSeF
  list_invoices: Command<NoArgs, StoredInvoice[] | null>;
  save_invoice: Command<{ input: Record<string, unknown> }, string | number | { id?: string | number }>;
  issue_invoice: Command<
    { id: number | string },
    { invoiceNumber?: string | null; ksefStatus?: string | null; warningCode?: string | null }
  >;
  queue_invoice_to_ksef: Command<{ id: number | string }, unknown>;
  archive_ksef_upo: Command<{ submissionId: string; invoiceId: number | string }, unknown>;
  get_invoice_fa3_xml: Command<{ id: number | string }, string>;
  mark_invoice_paid: Command<{ id: number | string }, unknown>;
  create_invoice_correction: Command<{ originalId: number | string; reason: string }, number | string>;
  delete_invoice_draft: Command<{ id: number | string }, unknown>;
  list_ksef_submissions: Command<NoArgs, unknown>;
  get_invoice_for_order: Command<{ orderId: number }, OrderInvoice | null>;
  invoice_draft_from_order: Command<{ orderId: number }, Record<string, unknown>>;
  list_invoice_seller_profiles: Command<NoArgs, SellerProfile[] | null>;
  save_invoice_seller_profile: Command<{ input: Record<string, unknown> }, string>;
  delete_invoice_seller_profile: Command<{ id: string }, unknown>;
  list_ksef_connections: Command<NoArgs, KsefConnection[] | null>;
  save_ksef_connection: Command<
    { input: { localProfileId: string; displayName: string; nip: string; environment: string } },
    KsefConnection
  >;
  import_ksef_certificate: Command<{ id: string; password: string }, unknown>;
  verify_ksef_certificate_connection: Command<{ id: string; localProfileId: string }, unknown>;
  delete_ksef_connection: Command<{ id: string; localProfileId: string }, unknown>;
  // Printing (the replies go through the panel's readers)
  list_printers: Command<NoArgs, PrinterInfo[] | null>;
  print_engine_status: Command<NoArgs, unknown>;
  get_print_settings: Command<NoArgs, unknown>;
  save_print_settings: Command<{ settings: PrintSettings }, unknown>;
  list_print_jobs: Command<{ limit: number }, unknown>;
  print_test_page: Command<{ printerName: string | null; kind: PrintKind }, null>;
  reprint_job: Command<{ jobId: number }, null>;
  print_invoice_pdf: Command<{ pdfBytes: number[]; fileName: string; printerName: null }, unknown>;
  // Statistics, settings and updates
  get_dashboard_stats: Command<{ days: number }, DashboardStats>;
  get_fx_rates: Command<NoArgs, FxRatesReply>;
  get_storage_stats: Command<NoArgs, StorageStats>;
  get_retention_settings: Command<NoArgs, RetentionSettings>;
  set_retention_settings: Command<{ settings: RetentionSettings }, unknown>;
  purge_all_local_data: Command<NoArgs, PurgeAllLocalReply>;
  check_update: Command<NoArgs, UpdateInfo>;
  // The desktop shell's commands
  open_url: Command<{ url: string }, null>;
  open_mail: Command<{ mailto: string }, null>;
  open_file: Command<{ path: string }, null>;
  reveal_file: Command<{ path: string }, null>;
  // The shell's plug-ins
  "plugin:resources|close": Command<{ rid: number }, null>;
  "plugin:updater|check": Command<NoArgs, UpdateHandle | null>;
  "plugin:updater|download_and_install": Command<{ onEvent: unknown; rid: number }, unknown>;
  "plugin:process|restart": Command<NoArgs, unknown>;
}

export type CommandName = keyof Commands;
// The commands that pull one account's orders, by platform.
export type OrderSyncCommand = "sync_allegro_orders" | "sync_erli_orders" | "sync_inpost_merchant_orders";
export type ArgsOf<N extends CommandName> = Commands[N]["args"];
export type ReplyOf<N extends CommandName> = Commands[N]["reply"];

// A command without arguments may be called without the object.
type CallRest<N extends CommandName> =
  NoArgs extends ArgsOf<N> ? [args?: ArgsOf<N>, options?: CallOptions] : [args: ArgsOf<N>, options?: CallOptions];

// Sends a command of the catalogue through the one call path (call_command:
// its failures are classified for the frame).
export function call<N extends CommandName>(name: N, ...[args, options]: CallRest<N>): Promise<ReplyOf<N>> {
  return call_command<ReplyOf<N>>(name, (args ?? {}) as CommandArgs, options);
}

// A shell plug-in command sent to the script interface directly: its
// failures are the plug-in's own and are not classified for the frame.
export function invoke_plugin<N extends CommandName & `plugin:${string}`>(name: N, ...[args]: CallRest<N>): Promise<ReplyOf<N>> {
  return transport().invoke(name, (args ?? {}) as CommandArgs) as Promise<ReplyOf<N>>;
}
