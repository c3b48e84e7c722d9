// fx/fx_commands.cpp
#include "fx/fx_commands.h"

#include "fx/fx_rates.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "server/account/account_request.h"

namespace kx {

void register_fx_commands(Router& router) {
  router.task("get_fx_rates", [](AppContext& context, const CommandArgs&) -> CommandReply {
    // Built once because both failing steps, getting a client and fetching rates, answer with the
    // same code.
    const CommandReply unavailable = CommandReply::failure("i18n:err_server_unavailable");
    auto client = account_http_client();
    if (!client) return unavailable;
    // The base address is read from the settings on each call and passed on unchanged.
    auto rates = fx::fx_fetch_rates(*client, context.settings.nbp_api_url);
    if (!rates) return unavailable;
    json::ReplyWriter out;
    fx::write_fx_rates_json(*rates, out);
    return CommandReply::success(out.take());
  });
}

}  // namespace kx
