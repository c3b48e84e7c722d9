// server/ksef/ksef_submission_commands.h
//
// The KSeF submission commands (tasks): `queue_invoice_to_ksef` (argument
// `id`, the invoice) replies whether the invoice was handed over now;
// `list_ksef_submissions` replies the relay's submissions after bringing the
// local invoices up to date; `archive_ksef_upo` (`submissionId`,
// `invoiceId`) stores a submission's UPO receipt and replies null. Every
// failure reaches the interface as "i18n:" and its kind's code.
#pragma once

namespace kx {
class Router;
}

namespace kx::ksef {
void register_ksef_submission_commands(Router& router);
}  // namespace kx::ksef
