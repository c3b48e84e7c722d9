// domain/invoices/invoice_commands.cpp
#include "domain/invoices/invoice_commands.h"

#include <optional>
#include <string>
#include <utility>

#include "domain/invoices/corrections.h"
#include "domain/invoices/invoice_store.h"
#include "domain/invoices/order_drafts.h"
#include "domain/invoices/seller_profiles.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "platform/large_buffer.h"
#include "platform/uuid.h"
#include "support/json/json.h"

namespace kx {
namespace {

using namespace invoices;

// Room reserved per invoice for the list reply: an invoice with a dozen
// lines writes about 5 KB.
constexpr std::size_t kListReplyBytesPerInvoice = 8192;

// The decimal digits of an id are already valid JSON, so 42 is sent as the bare text 42 without a
// JSON writer.
CommandReply id_reply(const Result<std::int64_t>& id) {
  if (!id) return CommandReply::from_error(id.error());
  return CommandReply::success(std::to_string(*id));
}

// The two extra bytes are for the quotes: "ab" takes 4. Escaped characters need more room, and the
// string then grows by itself.
CommandReply text_reply(const Result<std::string>& text) {
  if (!text) return CommandReply::from_error(text.error());
  std::string body;
  body.reserve(text->size() + 2);
  json::append_json_string(body, *text);
  return CommandReply::success(std::move(body));
}

}  // namespace

// The handlers share one shape: read the arguments, call a domain function on the owner's
// connection, and turn its result into a reply. ARG comes before the connection is taken, so a bad
// argument ends the command without waiting for the lock. The handlers outlive this call, which is
// why the two that save drafts capture draft_check by value.
void register_invoice_commands(Router& router, InvoiceDraftCheck draft_check) {
  router.quick("list_invoices", [](AppContext& context, const CommandArgs&) {
    // Each invoice is written as it is read; a failure drops what was written.
    // The reply of a large register runs to tens of megabytes: its buffer is
    // reserved once from the number of invoices, generously, since address
    // space that is reserved but never written costs no memory, while every
    // regrowth copies the text and touches fresh pages again; the pages are
    // advised huge, since faulting in 4 KiB pages cost more than writing.
    std::optional<json::ReplyWriter> out;
    // The writer is created inside the callback, once the count is known. It is therefore still
    // empty when the lock or the count fails, and must not be touched before the check of
    // `listed`. Unlike the other handlers, this one writes its records inside the callback, while
    // the connection is held.
    Status listed = with_owner_connection(
        context, "invoice.list.database_lock", [&](sqlite3* connection, const std::string& owner) -> Status {
          std::int64_t count = TRY(invoices_count(connection, owner));
          // 100 invoices reserve 100 * 8192 + 2 = 819202 bytes. The 2 covers the brackets, so an
          // empty register still has room for "[]".
          std::size_t room = static_cast<std::size_t>(count) * kListReplyBytesPerInvoice + 2;
          out.emplace(room);
          advise_large_buffer(out->text().data(), room);
          out->begin_array();
          return invoices_list_each(connection, owner,
                                    [&](const SalesInvoice& invoice) { write_invoice_record_json(invoice, *out); });
        });
    if (!listed) return CommandReply::from_error(listed.error());
    // Reached only after a successful listing, when the writer exists and its array is still open.
    out->end_array();
    return CommandReply::success(out->take());
  });

  router.quick("get_invoice_for_order", [](AppContext& context, const CommandArgs& args) {
    std::int64_t order_id = ARG(args.integer("orderId"));
    auto invoice = with_owner_connection(context, "invoice.order.get.database_lock",
                                         [&](sqlite3* connection, const std::string& owner) {
                                           return invoice_for_order_load(connection, owner, order_id);
                                         });
    return write_reply(invoice, write_invoice_or_null_json);
  });

  router.quick("list_invoice_seller_profiles", [](AppContext& context, const CommandArgs&) {
    auto profiles = with_owner_connection(
        context, "invoice.profile.list.lock",
        [](sqlite3* connection, const std::string& owner) { return seller_profiles_list(connection, owner); });
    return write_reply(profiles, write_seller_profile_list_json);
  });

  router.quick("save_invoice_seller_profile", [](AppContext& context, const CommandArgs& args) {
    auto input = ARG(args.record<SaveInvoiceSellerProfile>("input", arg_reader<SaveInvoiceSellerProfile>()));
    auto id = with_owner_connection(context, "invoice.profile.save.lock",
                                    [&](sqlite3* connection, const std::string& owner) -> Result<std::string> {
                                      std::string new_id;
                                      // Only a profile without an id gets a new UUID; otherwise
                                      // new_id stays empty. The test has to come before the call
                                      // below, which moves `input` away.
                                      if (!input.id) new_id = TRY(uuid_v4_text());
                                      return seller_profile_save(connection, owner, std::move(input), std::move(new_id),
                                                                 context.clock().now_utc());
                                    });
    return text_reply(id);
  });

  router.quick("delete_invoice_seller_profile", [](AppContext& context, const CommandArgs& args) {
    std::string id = ARG(args.text("id"));
    return null_reply(with_owner_connection(
        context, "invoice.profile.delete.lock",
        [&](sqlite3* connection, const std::string& owner) { return seller_profile_delete(connection, owner, id); }));
  });

  router.quick("save_invoice", [draft_check](AppContext& context, const CommandArgs& args) {
    auto input = ARG(args.record<SaveInvoiceInput>("input", arg_reader<SaveInvoiceInput>()));
    // The lines are checked and the header tidied before the lock is taken.
    auto saved = [&]() -> Result<std::int64_t> {
      // The lambda gives TRY a Result to return from, so a failure at any step leaves through the
      // one id_reply below. The steps are spelled out because with_owner_connection would hold the
      // connection during the whole conversion as well.
      Database* database = TRY(database_of(context, "invoice.save.database_lock"));
      std::string owner = TRY(account_current_owner(*database));
      // The owner comes from the signed-in account, not from the command's input, and is moved
      // into the draft, which carries it to the SQL.
      InvoiceDraft draft = TRY(invoice_draft_from_input(std::move(owner), input));
      // `locked` lends the connection, so it has to live until invoice_save_draft has returned.
      auto locked = TRY(db_lock_connection(*database, "invoice.save.database_lock"));
      // Without input.id a new draft is inserted; with one, the stored draft is replaced. The
      // returned id is the reply in both cases.
      return invoice_save_draft(locked.connection, input.id, input.expected_revision, draft, context.clock().now_utc(),
                                draft_check);
    }();
    return id_reply(saved);
  });

  router.quick("invoice_draft_from_order", [](AppContext& context, const CommandArgs& args) {
    std::int64_t order_id = ARG(args.integer("orderId"));
    auto draft = with_owner_connection(
        context, "invoice.order_draft.database_lock", [&](sqlite3* connection, const std::string& owner) {
          return invoice_draft_from_order(connection, owner, order_id, context.clock().now_utc());
        });
    return write_reply(draft, write_save_invoice_input_json);
  });

  router.quick("create_invoice_correction", [draft_check](AppContext& context, const CommandArgs& args) {
    std::int64_t original_id = ARG(args.integer("originalId"));
    std::string reason = ARG(args.text("reason"));
    // The correction gets the same draft_check as save_invoice, so both ways of creating a draft
    // meet the same rules. The reply is the id the call returns.
    return id_reply(with_owner_connection(context, "invoice.correction.database_lock",
                                          [&](sqlite3* connection, const std::string& owner) {
                                            return invoice_correction_create(connection, owner, original_id, reason,
                                                                             context.clock().now_utc(), draft_check);
                                          }));
  });

  router.quick("mark_invoice_paid", [](AppContext& context, const CommandArgs& args) {
    std::int64_t id = ARG(args.integer("id"));
    return null_reply(with_owner_connection(
        context, "invoice.paid.database_lock", [&](sqlite3* connection, const std::string& owner) {
          return invoice_mark_paid(connection, owner, id, context.clock().now_utc());
        }));
  });

  router.quick("delete_invoice_draft", [](AppContext& context, const CommandArgs& args) {
    std::int64_t id = ARG(args.integer("id"));
    return null_reply(with_owner_connection(
        context, "invoice.delete.database_lock",
        [&](sqlite3* connection, const std::string& owner) { return invoice_delete_draft(connection, owner, id); }));
  });

  router.quick("get_invoice_fa3_xml", [](AppContext& context, const CommandArgs& args) {
    std::int64_t id = ARG(args.integer("id"));
    // Only the XML is taken from the loaded record, and it is moved, not copied. The lambda names
    // its return type because TRY's error return and the string would otherwise not agree on one.
    auto xml = with_owner_connection(context, "invoice.fa3.export_lock",
                                     [&](sqlite3* connection, const std::string& owner) -> Result<std::string> {
                                       return std::move(TRY(invoice_fa3_load(connection, owner, id)).xml);
                                     });
    // The document travels as a JSON string, so its quotes and line breaks are escaped and the
    // receiver has to parse the reply to get the XML back.
    return text_reply(xml);
  });
}

}  // namespace kx
