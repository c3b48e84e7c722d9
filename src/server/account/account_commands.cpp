/*
 * Binds command names of the interface to the account functions. Each body reads its named
 * arguments, makes its account call and turns the outcome into a CommandReply, through reply_of
 * where the call can fail and value_reply where it yields a plain value. Bodies wrapped in
 * with_server get the database and an AccountServer built afresh for that call, so no session
 * state is kept here. Commands registered with router.quick hand on the database but not the
 * server address; those that take the whole AccountServer, the integrations context or the server
 * URL are registered with router.task.
 */
#include "server/account/account_commands.h"

#include "db/database.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/account_purges.h"
#include "server/account/account_session.h"
#include "server/account/google_login.h"
#include "server/account/integration_connect.h"
#include "server/account/integrations.h"
#include "support/json/reply_writer.h"
#include "support/time.h"
#include "support/unicode.h"

namespace kx {
namespace {

// A JSON value as the reply: written by the reply writer's value rules
// (the server's replies are handed on as values).
CommandReply value_reply(const nlohmann::json& value) {
  json::ReplyWriter out;
  out.value(value);
  return CommandReply::success(out.take());
}

// The step's failure text goes to the interface as it is, not as an AppError.
CommandReply reply_of(const AccountReply& reply) {
  // The failure test comes first because *reply below reads the success value. Only the error's
  // text crosses to the interface; anything else the error holds stops here.
  if (!reply) return CommandReply::failure(reply.error().text);
  return value_reply(*reply);
}

// A body that needs the database: without one (set-up not run) the command
// fails as for a missing session ("i18n:err_server_no_session").
template <class Body>
CommandBody with_server(Body body) {
  // The body is captured by value because the returned closure is run long after with_server has
  // returned; whatever the body itself captured, such as `platforms`, is copied along with it. The
  // stated return type lets every return path, the early one of a missing database included,
  // convert to CommandReply.
  return [body](AppContext& context, const CommandArgs& args) -> CommandReply {
    // Looked up on each call and not at registration, so the commands can be registered before
    // set-up has run and begin to work once the database is there.
    Database* database = OK_OR_REPLY(database_of(context, "account.command.database", AppErrorKey::ServerNoSession));
    // A local of this one call, so a body must not keep a reference to it after returning. The
    // address is read from the settings each time the command runs.
    AccountServer server{context.settings.account_server_url, *database};
    return body(context, server, args);
  };
}

}  // namespace

// The command names and argument names below are plain strings shared with the interface: the
// compiler does not notice when one side is renamed. The bodies here copy `platforms`, so they do
// not rely on the caller's object staying alive.
void register_account_commands(Router& router, const AccountPlatforms& platforms) {
  router.task("server_register", with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                RegisterRequest request;
                request.email = ARG(args.text("email"));
                request.password = ARG(args.text("password"));
                request.name = ARG(args.text("name"));
                request.surname = ARG(args.text("surname"));
                request.phone = ARG(args.text("phone"));
                // Of the six members only companyName may be absent; the other five are read as
                // required texts.
                request.company_name = ARG(args.optional_text("companyName"));
                return reply_of(server_register(server, request));
              }));
  router.task("server_confirm_registration",
              with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                // All four values come from args.text and have one type, so swapping the e-mail
                // code and the phone code in the call below would still compile. Keep the order
                // token, e-mail code, phone code, e-mail.
                auto token = ARG(args.text("registrationToken"));
                auto email_code = ARG(args.text("emailCode"));
                auto phone_code = ARG(args.text("phoneCode"));
                auto email = ARG(args.text("email"));
                return reply_of(server_confirm_registration(server, token, email_code, phone_code, email));
              }));
  router.task("server_login", with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                auto email = ARG(args.text("email"));
                auto password = ARG(args.text("password"));
                return reply_of(server_login(server, email, password));
              }));
  router.task("server_account_identity", with_server([](AppContext&, const AccountServer& server, const CommandArgs&) {
                return reply_of(server_account_identity(server));
              }));
  router.task("server_logout", with_server([](AppContext&, const AccountServer& server, const CommandArgs&) {
                // The logout result is a plain value and not an AccountReply, so once the database
                // is found this command has no failure branch.
                return value_reply(server_logout(server));
              }));
  router.task("server_change_password",
              with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                auto old_password = ARG(args.text("oldPassword"));
                auto new_password = ARG(args.text("newPassword"));
                return reply_of(server_change_password(server, old_password, new_password));
              }));
  router.quick("server_is_logged_in", with_server([](AppContext&, const AccountServer& server, const CommandArgs&) {
                 return value_reply(server_is_logged_in(server.database));
               }));
  router.quick("get_recent_login_emails", with_server([](AppContext&, const AccountServer& server, const CommandArgs&) {
                 return reply_of(get_recent_login_emails(server.database));
               }));
  router.quick(
      "remember_login_email",
      with_server([](AppContext& context, const AccountServer& server, const CommandArgs& args) {
        auto email = ARG(args.text("email"));
        // The time comes from the context's clock and not from the system directly, so a test
        // clock decides what is stored with the address.
        return reply_of(remember_login_email(server.database, email, format_rfc3339_utc(context.clock().now_utc())));
      }));
  router.quick("set_current_user", with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                 auto user_id = ARG(args.text("userId"));
                 auto email = ARG(args.optional_text("email"));
                 set_current_user(server.database, user_id, email);
                 // CommandReply::success takes finished JSON text, so this is the JSON value null
                 // and not the string "null".
                 return CommandReply::success("null");
               }));
  router.quick("get_current_user", with_server([](AppContext&, const AccountServer& server, const CommandArgs&) {
                 return value_reply(get_current_user(server.database));
               }));

  router.task("server_verification_status",
              with_server([](AppContext&, const AccountServer& server, const CommandArgs&) {
                // The verification commands share server_verification and differ in path and body.
                // With nothing to send, the body is an explicit empty object: a default-made
                // nlohmann value would be null and not {}.
                return reply_of(server_verification(server, "/api/auth/verification/status", nlohmann::json::object()));
              }));
  router.task(
      "server_resend_email", with_server([](AppContext&, const AccountServer& server, const CommandArgs&) {
        return reply_of(server_verification(server, "/api/auth/verification/email/resend", nlohmann::json::object()));
      }));
  router.task("server_verify_email", with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                auto code = ARG(args.text("code"));
                // nlohmann reads a braced list of pairs that start with a string as an object, so
                // code "1234" becomes {"code":"1234"}.
                return reply_of(server_verification(server, "/api/auth/verification/email/confirm", {{"code", code}}));
              }));
  router.task("server_resend_phone", with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                auto phone = ARG(args.text("phone"));
                // Normalized here and in server_verify_phone alike, so the resend and the
                // confirmation name the same number even when it was typed with different spacing
                // or punctuation that phone_normalize evens out.
                return reply_of(server_verification(server, "/api/auth/verification/phone/resend",
                                                    {{"phone", phone_normalize(phone)}}));
              }));
  router.task("server_verify_phone", with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                auto phone = ARG(args.text("phone"));
                auto code = ARG(args.text("code"));
                // White space picked up when the code is pasted is dropped: " 1234 " is sent as
                // "1234".
                std::string trimmed_code(utf8_trim(code));
                return reply_of(server_verification(server, "/api/auth/verification/phone/confirm",
                                                    {{"phone", phone_normalize(phone)}, {"code", trimmed_code}}));
              }));
  router.task("submit_support_request",
              with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                SupportRequest request;
                request.category = ARG(args.text("category"));
                request.subject = ARG(args.text("subject"));
                request.message = ARG(args.text("message"));
                request.user = ARG(args.text("user"));
                request.email = ARG(args.text("email"));
                return reply_of(submit_support_request(server, request));
              }));
  // Not wrapped in with_server: the check needs only the server address, so it also works before
  // set-up has given the context a database.
  router.task("check_update", [](AppContext& context, const CommandArgs&) {
    return reply_of(check_update(context.settings.account_server_url));
  });

  router.task(
      "get_integrations",
      with_server([platforms](AppContext& context, const AccountServer& server, const CommandArgs&) {
        // The IntegrationsContext is a temporary that lives until the call returns, so the callee
        // may use it only during the call. The same holds for the other integration commands
        // below.
        return reply_of(get_integrations(IntegrationsContext{server, context.settings, context.clock(), platforms}));
      }));
  router.task("refresh_integrations",
              with_server([platforms](AppContext& context, const AccountServer& server, const CommandArgs&) {
                return reply_of(
                    refresh_integrations(IntegrationsContext{server, context.settings, context.clock(), platforms}));
              }));
  router.task("disconnect_integration",
              with_server([platforms](AppContext& context, const AccountServer& server, const CommandArgs& args) {
                auto id = ARG(args.text("integrationId"));
                auto purge_orders = ARG(args.optional_boolean("purgeOrders"));
                auto purge_stock = ARG(args.optional_boolean("purgeStock"));
                // An absent purge flag counts as false, so a request with integrationId alone asks
                // for a disconnect without purging orders or stock. Both flags are booleans side
                // by side: orders first, then stock.
                return reply_of(
                    disconnect_integration(IntegrationsContext{server, context.settings, context.clock(), platforms},
                                           id, purge_orders.value_or(false), purge_stock.value_or(false)));
              }));
  router.task(
      "sync_account_tokens",
      with_server([platforms](AppContext& context, const AccountServer& server, const CommandArgs&) {
        return reply_of(sync_account_tokens(IntegrationsContext{server, context.settings, context.clock(), platforms}));
      }));

  router.quick("get_account_options",
               with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                 auto id = ARG(args.text("integrationId"));
                 return reply_of(get_account_options(server.database, id));
               }));
  router.quick("set_account_collect_orders",
               with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                 auto id = ARG(args.text("integrationId"));
                 // Required, unlike the purge flags of disconnect_integration: a default would
                 // change the account's setting without the interface having said which way.
                 auto enabled = ARG(args.boolean("enabled"));
                 return reply_of(set_account_collect_orders(server.database, id, enabled));
               }));
  router.quick("purge_account_orders",
               with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                 auto id = ARG(args.text("integrationId"));
                 return reply_of(purge_account_orders(server.database, id));
               }));
  router.quick("purge_account_stock",
               with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                 auto id = ARG(args.text("integrationId"));
                 return reply_of(purge_account_stock(server.database, id));
               }));
  router.quick("purge_account_all", with_server([](AppContext&, const AccountServer& server, const CommandArgs& args) {
                 auto id = ARG(args.text("integrationId"));
                 return reply_of(purge_account_all(server.database, id));
               }));

  router.task("google_login", with_server([](AppContext& context, const AccountServer& server, const CommandArgs&) {
                auto reply = google_login(server, GoogleLoginOptions{context.settings.google_accounts_url});
                // reply_of does not fit here, as it would write out the whole success value. The
                // failure is answered by hand so that the result can first pass through
                // google_login_interface_reply.
                if (!reply) return CommandReply::failure(reply.error().text);
                // The session tokens stay in the process: the interface never sees them.
                return value_reply(google_login_interface_reply(*reply));
              }));

  register_integration_connect_commands(router, platforms);
}

}  // namespace kx
