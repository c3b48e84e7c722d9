// domain/invoices/fa3_document.h
//
// The FA(3) document of a sales invoice (schema version 1-0E): header,
// seller, buyer, the `Fa` body (fa3_body.h) and the footer, with its SHA-256
// hash in standard Base64. Every document built here has been checked
// against the official schema (fa3_schema.h) and adds up (P_15 and the
// invoice's stored totals equal the totals the document writes); one that
// does not is refused, so no document that KSeF would refuse is stored or
// handed out.
#pragma once

#include <string>
#include <string_view>

#include "domain/invoices/invoice_replies.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::invoices {

inline constexpr std::string_view kFa3Namespace = "http://crd.gov.pl/wzor/2025/06/25/13775/";

struct Fa3Document {
  std::string xml;   // UTF-8, no line breaks between elements
  std::string hash;  // SHA-256 of the bytes, standard Base64 with padding (44 characters)
};

// Builds, checks and hashes the document of `invoice`; `corrected` is the
// invoice it corrects (required for the kinds KOR, KOR_ZAL and KOR_ROZ,
// null otherwise). Reads nothing but its inputs. Refusals are Invoice errors:
// "invoice.fa3.invalid", "invoice.fa3.advanced", "invoice.fa3.created_at",
// "invoice.fa3.schema" (the schema refuses a value: the detail names the
// invoice field and the element, the notice the field), "invoice.fa3.totals" (the stored totals
// differ from the document's).
[[nodiscard]] Result<Fa3Document> fa3_build_document(const SalesInvoice& invoice, const SalesInvoice* corrected);

// The check a draft gets when it is saved: what the document of the draft
// would be refused for once it is issued, as far as the draft can tell. The
// parts only issuing supplies are stood in for (the number as "PREVIEW", a
// missing seller NIP, the corrected invoice when it is not given, the
// creation time as `now`); the seller NIP's check digit is left to issuing.
// Same refusals as fa3_build_document.
[[nodiscard]] Status fa3_check_invoice_for_save(const SalesInvoice& draft, const SalesInvoice* corrected, WallTime now);

// An Invoice error under `event` with the date parser's message as detail.
AppError invoice_date_error(std::string_view event, std::string_view parser_message);

// Ten digits whose weighted sum (6 5 7 2 3 4 5 6 7) modulo 11 is the tenth.
bool fa3_nip_checksum_valid(std::string_view digits);

// The invoice field behind an element of the document ("line 3 taxRate" for
// Faktura/Fa/FaWiersz[3]/P_12, "buyerEmail" for .../Podmiot2/.../Email);
// the element path itself when it has no single field.
std::string fa3_invoice_field(std::string_view path);

// The interface code (AppError::notice) of a schema refusal of `field` (as
// fa3_invoice_field names it): one per invoice field or group of fields the
// seller fills in ("err_invoice_fa3_buyer_email"), the line's number left
// out; "err_invoice_fa3_refused" for anything else.
std::string_view fa3_field_notice(std::string_view field);

}  // namespace kx::invoices
