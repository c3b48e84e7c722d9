// shell/updater.cpp
#include "shell/updater.h"

#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "lib/app_context.h"
#include "lib/router.h"
#include "platform/update/minisign.h"
#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/channels.h"
#include "support/http_client.h"
#include "support/runtime.h"

namespace kx {
namespace {

// Progress events are gathered to at least this many bytes (the last one
// may be smaller), so a large download does not flood the page.
constexpr std::size_t kProgressStep = 256 * 1024;

// The event codes passed here are more than log text: update_failure_text turns them into the keys
// the page looks up, so renaming one changes what the user is shown. The detail stays on this
// side.
AppError update_error(std::string_view event, std::string detail) {
  return AppError::desktop(event, std::move(detail));
}

// Guards g_installed_program, which download_and_install writes on a worker thread and
// installed_update_program reads from whichever thread asks.
std::mutex g_installed_mutex;
std::optional<std::filesystem::path> g_installed_program;

// A missing key and a value of another type both read as an empty string, so callers test for
// emptiness or validity instead of handling a type error.
std::string text_of(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return (found != object.end() && found->is_string()) ? found->get<std::string>() : std::string();
}

bool fetchable(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

// The event is a parameter so that a client that cannot be created is reported under the step that
// needed it, the manifest request or the package download.
Result<HttpClient> client_with_timeout(std::chrono::milliseconds timeout, std::string_view event) {
  auto client = HttpClient::create(HttpClientOptions{timeout, true});
  if (!client) return fail(app_error_from_http(AppErrorKey::Desktop, event, client.error()));
  return std::move(client).value();
}

// Splits a version into its numbers and says through `prerelease` whether a "-" suffix followed.
// "1.12.0-rc.1" gives {1, 12, 0} and true; "1.3.0+b-5" gives {1, 3, 0} and false, because the
// first of the two marks decides.
std::vector<long> numbers_of(std::string_view version, bool& prerelease) {
  const std::size_t suffix = version.find_first_of("-+");
  prerelease = suffix != std::string_view::npos && version[suffix] == '-';
  version = version.substr(0, suffix);
  std::vector<long> parts;
  while (true) {
    const std::size_t dot = version.find('.');
    long value = 0;
    // Digits are read up to the first other character, so "3x" counts as 3 and an empty part as 0.
    for (char c : version.substr(0, dot)) {
      if (c < '0' || c > '9') break;
      // The cap is applied at every digit, so a very long number stays at 1000000000 instead of
      // overflowing. Two numbers above the cap therefore compare as equal.
      value = std::min(value * 10 + (c - '0'), 1'000'000'000L);
    }
    // The part is stored before the test for a further dot, so the result has at least one element
    // even for an empty version.
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

std::string update_platform_key() {
  struct utsname names {};
  // The processor name is asked of the running kernel. If that fails the key becomes
  // "linux-unknown", and a manifest with a "platforms" table that lacks this key then offers
  // nothing.
  std::string machine = ::uname(&names) == 0 ? names.machine : "unknown";
  return "linux-" + machine;
}

int compare_versions(std::string_view left, std::string_view right) {
  bool left_pre = false, right_pre = false;
  auto a = numbers_of(left, left_pre), b = numbers_of(right, right_pre);
  const std::size_t count = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < count; ++i) {
    // The shorter version is padded with zeros, so "1.3" equals "1.3.0" and "1.10" is above "1.9",
    // since parts compare as numbers and not as text.
    const long x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  // Reached only with equal numbers: "1.3.0-rc.1" is below "1.3.0". The text of the suffix is not
  // compared, so "1.3.0-rc.1" and "1.3.0-rc.2" give 0.
  if (left_pre != right_pre) return left_pre ? -1 : 1;
  return 0;
}

std::string update_failure_text(const AppError& error) {
  std::string code(error.event);
  std::replace(code.begin(), code.end(), '.', '_');
  return "i18n:err_" + code;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

Result<std::optional<UpdateOffer>> Updater::check() const {
  if (!fetchable(settings_.manifest_url)) {
    return fail(
        update_error("update.manifest.request", "the manifest address is not http(s): " + settings_.manifest_url));
  }
  auto client = TRY(client_with_timeout(std::chrono::seconds(30), "update.manifest.request"));
  HttpRequest request;
  request.url = settings_.manifest_url;
  request.headers = {{"Accept", "application/json"}};
  auto response = client.send(request);
  if (!response) return fail(app_error_from_http(AppErrorKey::Desktop, "update.manifest.request", response.error()));
  // This must stand before the range test below: 204 lies within 200 to 299 and would go on to be
  // parsed, although such a reply has no body.
  if (response->status == 204) return std::optional<UpdateOffer>();
  if (response->status < 200 || response->status > 299) {
    return fail(
        update_error("update.manifest.status", "the manifest answered status " + std::to_string(response->status)));
  }
  // Parsing with exceptions off yields a discarded value for malformed text. That is not an object
  // either, so the one test below covers both broken JSON and JSON of the wrong kind.
  nlohmann::json manifest = nlohmann::json::parse(response->body, nullptr, false);
  if (!manifest.is_object()) return fail(update_error("update.manifest.invalid", "the manifest is not a JSON object"));

  UpdateOffer offer;
  offer.raw = manifest;
  offer.version = text_of(manifest, "version");
  // One leading "v" is dropped before the check, so a manifest may say "v1.3.0" while the offer
  // carries "1.3.0". The same cleaned text later goes to install_update_package.
  if (offer.version.starts_with('v')) offer.version.erase(0, 1);
  if (!update_version_text_valid(offer.version)) {
    return fail(update_error("update.manifest.version", "the manifest's version is not usable: " + offer.version));
  }
  // Equal versions count as nothing to install too. This runs before the platform entry is read,
  // so a faulty entry in a manifest that is not newer raises no error.
  if (compare_versions(offer.version, settings_.current_version) <= 0) return std::optional<UpdateOffer>();
  offer.date = text_of(manifest, "pub_date");
  offer.notes = text_of(manifest, "notes");

  // Points into `manifest`, either at its top or at the platform's entry, so `manifest` must stay
  // alive and unchanged until the address and signature are read.
  const nlohmann::json* entry = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return fail(update_error("update.manifest.invalid", "\"platforms\" is not an object"));
    auto platform = platforms->find(settings_.platform);
    if (platform == platforms->end()) return std::optional<UpdateOffer>();  // nothing for this platform
    if (!platform->is_object())
      return fail(update_error("update.manifest.invalid", "a platform entry is not an object"));
    entry = &*platform;
  }
  // The signature may be empty here without failing the check; download_and_install is what
  // refuses such an offer.
  offer.url = text_of(*entry, "url");
  offer.signature = text_of(*entry, "signature");
  if (!fetchable(offer.url)) return fail(update_error("update.manifest.invalid", "the package address is not http(s)"));
  return std::optional<UpdateOffer>(std::move(offer));
}

Result<InstalledUpdate> Updater::download_and_install(
    const UpdateOffer& offer, const std::function<void(const nlohmann::json& event)>& on_event) const {
  // What is needed to verify comes first: nothing is fetched that could not be checked.
  if (settings_.public_key.empty()) {
    return fail(update_error("update.key.missing", "no update public key is configured"));
  }
  // TRY returns the error from this function at once, so an unreadable key or signature ends the
  // call before a request is sent or an event reported.
  const MinisignPublicKey key = TRY(minisign_read_public_key(settings_.public_key));
  if (offer.signature.empty()) {
    return fail(update_error("update.signature.missing", "the manifest gives no signature for " + offer.url));
  }
  const MinisignSignature signature = TRY(minisign_read_signature(offer.signature));
  if (!settings_.install_root) return fail(update_error("update.install.write", "no install folder"));
  const std::filesystem::path root = settings_.install_root();
  if (root.empty()) return fail(update_error("update.install.write", "the data folder is not known yet"));

  auto client = TRY(client_with_timeout(std::chrono::minutes(30), "update.download.request"));
  HttpRequest request;
  request.url = offer.url;
  request.headers = {{"Accept", "application/octet-stream"}};
  std::string package;
  // The streaming callback can only stop the transfer by returning false, so these flags carry its
  // reason out to the tests after the call.
  bool started = false, too_large = false, bad_status = false;
  std::size_t pending = 0;
  long status = 0;
  auto start = [&](const HttpResponse& head) {
    started = true;
    nlohmann::json data = nlohmann::json::object();
    if (auto length = head.header("Content-Length")) {
      const std::string text(*length);
      // At most 18 digits are accepted, which std::stoull can hold without throwing. For anything
      // else contentLength is left out of the event.
      if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos && text.size() < 19) {
        data["contentLength"] = std::stoull(text);
      }
    }
    on_event({{"event", "Started"}, {"data", data}});
  };
  auto flush = [&] {
    // Makes the final call harmless when the last chunk has just been reported: no Progress event
    // with length 0 goes out.
    if (pending == 0) return;
    on_event({{"event", "Progress"}, {"data", {{"chunkLength", pending}}}});
    pending = 0;
  };
  // Gathers the body in memory and reports as it goes. With chunks of 100 KiB, the third brings
  // `pending` to 307200, above the step of 262144, so one event reports 307200 bytes and the count
  // restarts.
  auto received = client.send_streamed(request, [&](const HttpResponse& head, std::string_view chunk) {
    status = head.status;
    if (head.status < 200 || head.status > 299) {
      bad_status = true;
      return false;
    }
    if (!started) start(head);
    // Tested before appending, so the buffer does not grow past the limit whatever length the
    // server announced. A package of exactly the limit passes.
    if (package.size() + chunk.size() > settings_.max_package_bytes) {
      too_large = true;
      return false;
    }
    package.append(chunk);
    pending += chunk.size();
    if (pending >= kProgressStep) flush();
    return true;
  });
  // The callback's own reasons are tested before the transfer's error, so a stop it asked for is
  // reported as a status or size failure. The second half covers a bad status that came without a
  // body, when the callback may not have run.
  if (bad_status || (received && (received->status < 200 || received->status > 299))) {
    const long code = bad_status ? status : received->status;
    return fail(update_error("update.download.status", "the package address answered status " + std::to_string(code)));
  }
  if (too_large) return fail(update_error("update.download.size", "the package is larger than allowed"));
  if (!received) return fail(app_error_from_http(AppErrorKey::Desktop, "update.download.request", received.error()));
  if (!started) start(*received);  // an empty body
  // Reports the rest below one step, so the Progress lengths add up to the whole package before
  // Finished is sent. Finished speaks of the download alone; verifying and installing can still
  // fail after it.
  flush();
  on_event({{"event", "Finished"}});

  // A view into `package` without a copy, so the same bytes are verified and then installed.
  // `package` must not change in between.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
  TRY_STATUS(minisign_verify(key, signature, bytes));
  InstalledUpdate installed = TRY(install_update_package(root, offer.version, bytes));
  {
    // Reached after a successful install, so a failed attempt leaves an earlier program in place.
    // A later success replaces it.
    std::lock_guard lock(g_installed_mutex);
    g_installed_program = installed.program;
  }
  return installed;
}

std::uint32_t Updater::keep(UpdateOffer offer) {
  std::lock_guard lock(mutex_);
  // Numbers start at 1 and count up, so a page that holds a closed handle does not soon meet
  // another offer under the same number.
  const std::uint32_t rid = next_rid_++;
  handles_.emplace(rid, std::move(offer));
  return rid;
}

std::optional<UpdateOffer> Updater::find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto found = handles_.find(rid);
  if (found == handles_.end()) return std::nullopt;
  // Hands out a copy, so the caller can work without the lock and the handle may be closed
  // meanwhile.
  return found->second;
}

bool Updater::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  return handles_.erase(rid) > 0;
}

UpdaterSettings updater_settings_for(const AppConfig& config, const AppContext& context) {
  UpdaterSettings settings;
  settings.manifest_url = config.updater_endpoint;
  settings.public_key = config.updater_pubkey;
  settings.current_version = std::string(config.version);
  settings.platform = update_platform_key();
  // Holds a reference to the context and reads data_dir at each call, so the context must outlive
  // these settings. While the folder is unknown it gives an empty path, which download_and_install
  // refuses.
  settings.install_root = [&context] {
    return context.data_dir.empty() ? std::filesystem::path() : context.data_dir / "app";
  };
  return settings;
}

void provide_updater_plugins(Bridge& bridge, Updater& updater, Runtime& runtime) {
  bridge.provide_plugin_task(
      "plugin:updater|check", [&updater, &runtime](const CommandPayload&, const ChannelSink&, ReplyChannel reply) {
        // The manifest request may block for its 30 seconds, so it runs on a worker and the reply
        // is sent from there.
        runtime.spawn_blocking([&updater, reply]() mutable {
          auto offer = updater.check();
          if (!offer) return reply.send(CommandReply::failure(update_failure_text(offer.error())));
          if (!*offer) return reply.send(CommandReply::success("null"));
          nlohmann::json handle = {
              {"currentVersion", updater.settings().current_version},
              {"version", (*offer)->version},
              {"date", (*offer)->date.empty() ? nlohmann::json(nullptr) : nlohmann::json((*offer)->date)},
              {"body", (*offer)->notes},
              {"rawJson", (*offer)->raw}};
          // Comes last because it moves the offer away, after its fields have been copied into the
          // reply.
          handle["rid"] = updater.keep(std::move(**offer));
          reply.send(json_reply(handle));
        });
      });

  bridge.provide_plugin_task("plugin:updater|download_and_install", [&updater, &runtime](const CommandPayload& payload,
                                                                                         const ChannelSink& channels,
                                                                                         ReplyChannel reply) {
    const CommandArgs args("download_and_install", payload);
    auto rid = args.unsigned_integer("rid");
    if (!rid) return reply.send(CommandReply::failure(std::move(rid).error().reply));
    auto on_event = args.any("onEvent");
    if (!on_event) return reply.send(CommandReply::failure(std::move(on_event).error().reply));
    auto channel_id = channel_id_of(*on_event);
    if (!channel_id) {
      return reply.send(
          CommandReply::failure("invalid args `onEvent` for command `download_and_install`: expected a channel"));
    }
    // Arguments and handle are settled before the task is spawned, so a wrong call fails at once.
    // The task then owns its copy of the offer, and closing the handle during a download does not
    // disturb it.
    auto offer = updater.find(*rid);
    if (!offer) {
      return reply.send(CommandReply::failure(
          update_failure_text(update_error("update.handle.unknown", "no update handle " + std::to_string(*rid)))));
    }
    auto writer = std::make_shared<ChannelWriter>(*channel_id, channels);
    runtime.spawn_blocking([&updater, reply, writer, offer = std::move(*offer)]() mutable {
      auto installed = updater.download_and_install(offer, [&](const nlohmann::json& event) { writer->send(event); });
      // The channel ends before the reply, so the page has every event when the call settles.
      writer->end();
      if (!installed) return reply.send(CommandReply::failure(update_failure_text(installed.error())));
      reply.send(CommandReply::success("null"));
    });
  });

  bridge.provide_plugin("plugin:resources|close", [&updater](const CommandPayload& payload) {
    const CommandArgs args("close", payload);
    // A missing, unreadable or unknown rid also answers null, so closing a handle twice is no
    // error for the page.
    if (auto rid = args.optional_unsigned_integer("rid"); rid && *rid) updater.close(**rid);
    return CommandReply::success("null");
  });
}

std::optional<std::filesystem::path> installed_update_program() {
  std::lock_guard lock(g_installed_mutex);
  return g_installed_program;
}

}  // namespace kx
