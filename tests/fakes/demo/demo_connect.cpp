// The browser connects of the demo's account server (Allegro and the InPost
// merchant platform), as the real flow runs them:
//
//   application            account server            consent page (browser)
//   GET .../start?lang= -> 302 to the consent page -> the seller approves
//                          GET .../callback?code=&state= <- 302 with a code
//                          the account is added; the page says so
//   polls GET /api/integrations until the new account is listed
//
// The state ties the four steps to the user who started them; a code is
// handed out once and used once.
#include "fakes/demo/demo_account.h"
#include "fakes/demo/demo_pages.h"
#include "support/integration_http.h"
#include "support/unicode.h"

namespace kx::fakes::demo {
namespace {

// One row of page texts for a platform in one language. The rows below are filled by position, and
// since each field is a plain string, two swapped entries would still compile and show up only on
// the page; add a new field at the same place in all four rows.
struct PlatformTexts {
  const char* platform_name;
  const char* consent_title;
  const char* consent_text;
  const char* field_label;
  const char* approve;
  const char* cancel;
  const char* connected_title;
  const char* connected_text;  // %s: the account
  const char* declined_title;
  const char* declined_text;
  const char* expired_title;
  const char* expired_text;
};

// Returns a reference to a static table, so callers may keep it after the call. Neither argument
// is checked: a platform other than "allegro" gets the merchant texts, and a language other than
// "en" gets Polish.
const PlatformTexts& texts_for(const std::string& platform, const std::string& lang) {
  static const PlatformTexts allegro_pl{
      "Allegro",
      "Allegro: zgoda dla aplikacji Kartonix",
      "Aplikacja Kartonix prosi o dostęp do zamówień, ofert i przesyłek Twojego konta Allegro.",
      "Login konta Allegro",
      "Zezwól",
      "Anuluj",
      "Połączono konto Allegro",
      "Konto „%s” jest połączone. Zamknij tę kartę i wróć do aplikacji Kartonix.",
      "Nie połączono konta",
      "Odmówiono zgody. Zamknij tę kartę i wróć do aplikacji Kartonix.",
      "Łączenie wygasło",
      "Zamknij tę kartę i zacznij łączenie w aplikacji od nowa."};
  static const PlatformTexts allegro_en{
      "Allegro",
      "Allegro: consent for Kartonix",
      "Kartonix asks for access to the orders, offers and shipments of your Allegro account.",
      "Allegro account login",
      "Allow",
      "Cancel",
      "Allegro account connected",
      "The account \"%s\" is connected. Close this tab and return to Kartonix.",
      "No account connected",
      "Consent was declined. Close this tab and return to Kartonix.",
      "The connection has expired",
      "Close this tab and start connecting again in the application."};
  static const PlatformTexts merchant_pl{
      "InPost",
      "InPost: zgoda dla aplikacji Kartonix",
      "Aplikacja Kartonix prosi o dostęp do zamówień i przesyłek Twojej firmy na platformie InPost.",
      "Nazwa firmy",
      "Zezwól",
      "Anuluj",
      "Połączono konto InPost",
      "Firma „%s” jest połączona. Zamknij tę kartę i wróć do aplikacji Kartonix.",
      "Nie połączono konta",
      "Odmówiono zgody. Zamknij tę kartę i wróć do aplikacji Kartonix.",
      "Łączenie wygasło",
      "Zamknij tę kartę i zacznij łączenie w aplikacji od nowa."};
  static const PlatformTexts merchant_en{
      "InPost",
      "InPost: consent for Kartonix",
      "Kartonix asks for access to the orders and shipments of your company on the InPost platform.",
      "Company name",
      "Allow",
      "Cancel",
      "InPost account connected",
      "The company \"%s\" is connected. Close this tab and return to Kartonix.",
      "No account connected",
      "Consent was declined. Close this tab and return to Kartonix.",
      "The connection has expired",
      "Close this tab and start connecting again in the application."};
  const bool english = lang == "en";
  if (platform == "allegro") return english ? allegro_en : allegro_pl;
  return english ? merchant_en : merchant_pl;
}

// Replaces only the first "%s", and a pattern without one comes back unchanged. The result is
// plain text: callers escape it after filling, so that a login typed with "<" in it is escaped
// together with the sentence around it.
std::string filled(const char* pattern, const std::string& value) {
  std::string text = pattern;
  if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

// The start handler sends this address, the consent page compares it character for character with
// the one it receives, and the decision redirects to it. All three must build it here, or the
// consent page answers with the expired text.
std::string DemoAccountServer::callback_url(const std::string& path_name) const {
  return account_.base_url() + "/integrations/" + path_name + "/callback";
}

// Registers the two account server ends of a connect: the start, which records the flow, and the
// callback, which consumes it. The handlers run long after this call returns, so they hold copies
// of the platform and path name.
void DemoAccountServer::route_browser_connect(const std::string& platform, const std::string& path_name) {
  account_.handle_at("GET", "/api/integrations/" + path_name + "/start",
                     [this, platform, path_name](const RecordedRequest& request) {
                       const std::string lang = query_value(request, "lang") == "en" ? "en" : "pl";
                       const std::string state = random_token();
                       {
                         std::lock_guard lock(mutex_);
                         User* user = user_of(request);
                         if (!user) return FakeReply{401, {}, ""};
                         // The empty code marks a flow that is still waiting for the seller's
                         // decision; both the consent page and its buttons test for it.
                         connects_[state] = ConnectFlow{user->id, platform, lang, "", ""};
                       }
                       // The callback address and the state are percent-encoded because each
                       // travels as a single value inside this query; a bare "&" in either would
                       // end the value early.
                       return redirect_to(consent_.base_url() + "/" + path_name +
                                          "/authorize?response_type=code&client_id=kartonix-demo&redirect_uri=" +
                                          percent_encode_url_component(callback_url(path_name)) +
                                          "&state=" + percent_encode_url_component(state));
                     });

  // Takes the flow out of the map under the lock, decides without it, then locks again to add the
  // account.
  account_.handle_at(
      "GET", "/integrations/" + path_name + "/callback", [this, platform](const RecordedRequest& request) {
        std::string user_id, lang = "pl", code, login;
        bool known = false;
        {
          std::lock_guard lock(mutex_);
          auto found = connects_.find(query_value(request, "state"));
          // A state that belongs to the other platform counts as unknown here and its flow stays
          // in the map.
          if (found != connects_.end() && found->second.platform == platform) {
            known = true;
            // The flow is moved out before the erase, which destroys the map entry. It is erased
            // before the error and the code are looked at, so the first callback with a known
            // state ends the flow whatever its outcome, and reloading the page shows the expired
            // text.
            ConnectFlow flow = std::move(found->second);
            connects_.erase(found);
            user_id = flow.user_id;
            lang = flow.lang;
            code = flow.code;
            login = flow.login;
          }
        }
        const PlatformTexts& texts = texts_for(platform, lang);
        if (!known) return html_page(400, texts.expired_title, "<p>" + html_escaped(texts.expired_text) + "</p>");
        // A declined flow never received a code, so this test has to come before the code check,
        // which would report it as expired.
        if (!query_value(request, "error").empty())
          return html_page(200, texts.declined_title, "<p>" + html_escaped(texts.declined_text) + "</p>");
        // Without the test for an empty code, a callback reached before any approval would match
        // by sending an empty code itself.
        if (code.empty() || query_value(request, "code") != code)
          return html_page(400, texts.expired_title, "<p>" + html_escaped(texts.expired_text) + "</p>");

        std::string token;
        std::uint64_t id = 0;
        {
          std::lock_guard lock(mutex_);
          // The flow carries a user id and not a pointer, so the owner is looked up afresh after
          // the lock was released in between.
          auto owner = users_.find(user_id);
          if (owner == users_.end())
            return html_page(400, texts.expired_title, "<p>" + html_escaped(texts.expired_text) + "</p>");
          const bool allegro = platform == "allegro";
          // The Allegro login names the account; the merchant platform names
          // a company by its organisation id and shows its name.
          Integration& added =
              add_integration(owner->second, Integration{0, platform, login, allegro ? login : "org-" + login, ""});
          // The token is built from the id read back from the added entry, so with id 205 an
          // Allegro account gets "demo-allegro-token-205". The reference is used only under the
          // lock; token and id are copied out for the call below.
          added.token = (allegro ? "demo-allegro-token-" : "demo-inpost-merchant-token-") + std::to_string(added.id);
          token = added.token;
          id = added.id;
        }
        // The lock is released by now: the mutex is not recursive, so a callback that came back
        // into this server would otherwise block. An empty function is skipped, since calling it
        // would throw.
        if (platform == "allegro" && on_allegro_connected_) on_allegro_connected_(token, id);
        return html_page(200, texts.connected_title,
                         "<p>" + html_escaped(filled(texts.connected_text, login)) + "</p>");
      });
}

// Registers the browser's side of the connect: the consent form and the two addresses its buttons
// lead to. Nothing is added to the user here; approval only stores a login and a code in the flow
// for the callback to pick up.
void DemoAccountServer::route_consent_pages(const std::string& platform, const std::string& path_name) {
  consent_.handle("GET", "/" + path_name + "/authorize", [this, platform, path_name](const RecordedRequest& request) {
    const std::string state = query_value(request, "state");
    std::string lang = "pl";
    // Counts the accounts this user already has on the platform: with two connected, the form
    // suggests "sklep_demo_3" or "Sklep InPost Demo 3".
    std::size_t connected = 0;
    bool known = false;
    {
      std::lock_guard lock(mutex_);
      auto found = connects_.find(state);
      // Once a code is set the decision has been made, so opening the form again shows the expired
      // page.
      if (found != connects_.end() && found->second.platform == platform && found->second.code.empty()) {
        known = true;
        lang = found->second.lang;
        if (auto owner = users_.find(found->second.user_id); owner != users_.end())
          for (const auto& entry : owner->second.integrations) connected += entry.platform == platform ? 1 : 0;
      }
    }
    const PlatformTexts& texts = texts_for(platform, lang);
    if (!known || query_value(request, "redirect_uri") != callback_url(path_name) ||
        query_value(request, "response_type") != "code")
      return html_page(400, texts.expired_title, "<p>" + html_escaped(texts.expired_text) + "</p>");
    // A name the seller has not connected yet, so each approval adds one.
    const std::string suggested = platform == "allegro" ? "sklep_demo_" + std::to_string(connected + 1)
                                                        : "Sklep InPost Demo " + std::to_string(connected + 1);
    // Submitting a GET form replaces the query of its action address, so the state has to travel
    // as a hidden field in both forms.
    const std::string hidden_state = "<input type=\"hidden\" name=\"state\" value=\"" + html_escaped(state) + "\">";
    // Cancel sits in a form of its own, so the required login field cannot hold it back when left
    // empty.
    return html_page(200, texts.consent_title,
                     "<p>" + html_escaped(texts.consent_text) + "</p><form action=\"/" + path_name + "/approve\">" +
                         hidden_state + "<label for=\"login\">" + html_escaped(texts.field_label) +
                         "</label><input id=\"login\" type=\"text\" name=\"login\" required value=\"" +
                         html_escaped(suggested) + "\"><p><button class=\"primary\" type=\"submit\">" +
                         html_escaped(texts.approve) + "</button></p></form><form action=\"/" + path_name + "/deny\">" +
                         hidden_state + "<button type=\"submit\">" + html_escaped(texts.cancel) + "</button></form>");
  });

  // Shared by both buttons. It accepts only a flow without a code, so a second click on approve
  // cannot replace a code that is already on its way to the callback.
  auto decide = [this, platform, path_name](const RecordedRequest& request, bool approved) {
    const std::string state = query_value(request, "state");
    std::string lang = "pl";
    std::string code;
    bool known = false;
    {
      std::lock_guard lock(mutex_);
      auto found = connects_.find(state);
      if (found != connects_.end() && found->second.platform == platform && found->second.code.empty()) {
        known = true;
        lang = found->second.lang;
        if (approved) {
          std::string login(utf8_trim(query_value(request, "login")));
          // A login of nothing but spaces passes the browser's required check and is empty after
          // trimming; the account is then named after the platform, "Allegro" or "InPost".
          found->second.login = login.empty() ? std::string(texts_for(platform, lang).platform_name) : login;
          // The code goes to the flow, where the callback compares it, and to a local copy, which
          // the redirect uses after the lock is gone.
          found->second.code = code = random_token();
        }
      }
    }
    if (!known) {
      const PlatformTexts& texts = texts_for(platform, lang);
      return html_page(400, texts.expired_title, "<p>" + html_escaped(texts.expired_text) + "</p>");
    }
    const std::string back = callback_url(path_name) + "?state=" + percent_encode_url_component(state);
    // Declining changes nothing in the flow; the callback removes it when the browser arrives
    // there with the error.
    if (!approved) return redirect_to(back + "&error=access_denied");
    return redirect_to(back + "&code=" + code);
  };
  consent_.handle("GET", "/" + path_name + "/approve",
                  [decide](const RecordedRequest& request) { return decide(request, true); });
  consent_.handle("GET", "/" + path_name + "/deny",
                  [decide](const RecordedRequest& request) { return decide(request, false); });
}

}  // namespace kx::fakes::demo
