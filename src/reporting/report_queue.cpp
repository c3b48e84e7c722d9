/*
 * Turns queued reports into single-line JSON and back, and opens, reads and splits the file that
 * holds them. On the way in, read_queue_file gives the whole text, queue_lines cuts it into
 * non-blank lines, and parse_queued_report_line takes one line. On the way out,
 * queued_report_to_json makes the text and open_queue_file the stream for it. Parsing is all or
 * nothing: a missing or mistyped member, or a known one given twice, yields no report, while
 * unknown members are ignored.
 */
#include "reporting/report_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/folders.h"

namespace kx {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Has to match the names written and parsed below: a member missing from this list could appear
// twice unnoticed.
constexpr std::array<std::string_view, 11> kReportMembers = {"fingerprint", "level",       "target",   "message",
                                                             "stack",       "appVersion",  "platform", "occurredAt",
                                                             "count",       "breadcrumbs", "attempts"};
constexpr std::array<std::string_view, 3> kBreadcrumbMembers = {"level", "target", "message"};

template <size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::string_view known : names)
    if (known == name) return true;
  return false;
}

// Walks the parser's events to find a known member given twice, which the
// JSON value alone cannot show (the later one silently wins there). Only the
// report object and the breadcrumb objects have known members; anything
// nested elsewhere is ignored, as its members are.
class DuplicateMemberCheck {
 public:
  // Keeps one frame for each open object or array, the innermost last. It only takes notes:
  // returning false would make the parser drop the value, so the result is always true and the
  // caller asks duplicate() afterwards.
  bool on_event(nlohmann::json::parse_event_t event, const nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start: {
        Role role = Role::Other;
        // Only the outermost object is the report. When the line starts with an array, that array
        // gets role Other and so does everything inside it.
        if (frames_.empty())
          role = Role::Report;
        else if (frames_.back().role == Role::BreadcrumbList)
          role = Role::Breadcrumb;
        frames_.push_back(Frame{role, {}, {}});
        break;
      }
      case Event::array_start: {
        Role role = Role::Other;
        // last_key tells which member this array belongs to, so a "breadcrumbs" array nested
        // deeper is not taken for the report's list.
        if (!frames_.empty() && frames_.back().role == Role::Report && frames_.back().last_key == "breadcrumbs")
          role = Role::BreadcrumbList;
        frames_.push_back(Frame{role, {}, {}});
        break;
      }
      case Event::object_end:
      case Event::array_end:
        if (!frames_.empty()) frames_.pop_back();
        break;
      case Event::key: {
        if (frames_.empty() || !parsed.is_string()) break;
        Frame& frame = frames_.back();
        frame.last_key = parsed.get<std::string>();
        bool known = (frame.role == Role::Report && is_one_of(kReportMembers, frame.last_key)) ||
                     (frame.role == Role::Breadcrumb && is_one_of(kBreadcrumbMembers, frame.last_key));
        if (known) {
          // `seen` belongs to one frame, so two breadcrumbs may each have a "level", but one
          // breadcrumb may not have two.
          for (const auto& seen : frame.seen)
            if (seen == frame.last_key) duplicate_ = true;
          frame.seen.push_back(frame.last_key);
        }
        break;
      }
      case Event::value: break;
    }
    return true;
  }
  bool duplicate() const { return duplicate_; }

 private:
  enum class Role { Report, BreadcrumbList, Breadcrumb, Other };
  struct Frame {
    Role role;
    std::vector<std::string> seen;
    std::string last_key;
  };
  std::vector<Frame> frames_;
  bool duplicate_ = false;
};

std::optional<std::string> required_text(const nlohmann::json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// An unsigned 32-bit integer; floats, negatives and larger values are not.
std::optional<std::uint32_t> as_u32(const nlohmann::json& value) {
  // The parser stores integers without a minus sign as unsigned, so parsed negatives reach the
  // signed branch below. 4294967295 passes; 4294967296, -1 and 1.0 do not.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(number);
  }
  if (value.is_number_integer()) {
    auto number = value.get<std::int64_t>();
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(number);
  }
  return std::nullopt;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Length of the Unicode white-space character (UTF-8) at `at`, or 0.
size_t unicode_space_length(std::string_view text, size_t at) {
  if (is_ascii_space(text[at])) return 1;
  static constexpr std::string_view kSpaces[] = {
      "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83",
      "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a",
      "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};
  // substr stops at the end of the text, so a character cut short there simply compares unequal.
  for (std::string_view space : kSpaces)
    if (text.substr(at, space.size()) == space) return space.size();
  return 0;
}

}  // namespace

std::optional<std::string> queued_report_to_json(const QueuedReport& report) {
  // The ordered kind keeps members in the order they are set; plain nlohmann::json would sort them
  // by name.
  OrderedJson object = OrderedJson::object();
  object["fingerprint"] = report.fingerprint;
  object["level"] = report.level;
  object["target"] = report.target;
  object["message"] = report.message;
  // An absent stack and an empty breadcrumb list are left out, which the parser reads back as the
  // same state.
  if (report.stack) object["stack"] = *report.stack;
  object["appVersion"] = report.app_version;
  object["platform"] = report.platform;
  object["occurredAt"] = report.occurred_at;
  object["count"] = report.count;
  if (!report.breadcrumbs.empty()) {
    OrderedJson list = OrderedJson::array();
    for (const Breadcrumb& crumb : report.breadcrumbs)
      list.push_back(OrderedJson{{"level", crumb.level}, {"target", crumb.target}, {"message", crumb.message}});
    object["breadcrumbs"] = std::move(list);
  }
  object["attempts"] = report.attempts;
  try {
    // dump() without an indent escapes line breaks inside texts, so the result is always one line,
    // as queue_lines needs.
    return object.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // text that is not UTF-8
  }
}

std::optional<QueuedReport> parse_queued_report_line(std::string_view line) {
  DuplicateMemberCheck duplicates;
  nlohmann::json value = nlohmann::json::parse(
      line.begin(), line.end(),
      [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        return duplicates.on_event(event, parsed);
      },
      /*allow_exceptions=*/false);
  // With exceptions off, broken JSON comes back as a discarded value. Duplicates can be judged
  // only now, when the whole line has been walked.
  if (value.is_discarded() || !value.is_object() || duplicates.duplicate()) return std::nullopt;

  QueuedReport report;
  auto fingerprint = required_text(value, "fingerprint");
  auto level = required_text(value, "level");
  auto target = required_text(value, "target");
  auto message = required_text(value, "message");
  auto app_version = required_text(value, "appVersion");
  auto platform = required_text(value, "platform");
  auto occurred_at = required_text(value, "occurredAt");
  if (!fingerprint || !level || !target || !message || !app_version || !platform || !occurred_at) return std::nullopt;
  report.fingerprint = std::move(*fingerprint);
  report.level = std::move(*level);
  report.target = std::move(*target);
  report.message = std::move(*message);
  report.app_version = std::move(*app_version);
  report.platform = std::move(*platform);
  report.occurred_at = std::move(*occurred_at);

  auto count = value.find("count");
  // Unlike "attempts", which keeps the struct's initial value when it is missing, the count is
  // required.
  if (count == value.end()) return std::nullopt;
  auto count_value = as_u32(*count);
  if (!count_value) return std::nullopt;
  report.count = *count_value;

  // A null stack means the same as none; null for "attempts" or "breadcrumbs" refuses the line.
  if (auto stack = value.find("stack"); stack != value.end() && !stack->is_null()) {
    if (!stack->is_string()) return std::nullopt;
    report.stack = stack->get<std::string>();
  }
  if (auto attempts = value.find("attempts"); attempts != value.end()) {
    auto attempts_value = as_u32(*attempts);
    if (!attempts_value) return std::nullopt;
    report.attempts = *attempts_value;
  }
  if (auto crumbs = value.find("breadcrumbs"); crumbs != value.end()) {
    if (!crumbs->is_array()) return std::nullopt;
    for (const auto& item : *crumbs) {
      // One bad breadcrumb refuses the whole report, not just itself.
      if (!item.is_object()) return std::nullopt;
      auto crumb_level = required_text(item, "level");
      auto crumb_target = required_text(item, "target");
      auto crumb_message = required_text(item, "message");
      if (!crumb_level || !crumb_target || !crumb_message) return std::nullopt;
      report.breadcrumbs.push_back(
          Breadcrumb{std::move(*crumb_level), std::move(*crumb_target), std::move(*crumb_message)});
    }
  }
  return report;
}

// An empty line is blank too. The position moves by the byte length of each space, so it stays on
// character boundaries.
bool is_blank_queue_line(std::string_view line) {
  size_t at = 0;
  while (at < line.size()) {
    size_t length = unicode_space_length(line, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The lines are views into `text`, so it must outlive them. A final newline adds no empty line,
// and a last line without one still counts: "a", CR, LF, LF, "b" gives "a" and "b".
std::vector<std::string_view> queue_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Worked out before `end` is replaced below, while npos still tells that there is no newline.
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!is_blank_queue_line(line)) lines.push_back(line);
    start = next;
  }
  return lines;
}

std::FILE* open_queue_file(const std::filesystem::path& path, QueueFileWrite how) {
  bool append = how == QueueFileWrite::Append;
  int descriptor = open_private_file(path, O_WRONLY | (append ? O_APPEND : O_TRUNC));
  if (descriptor < 0) return nullptr;
  // fdopen does not truncate, even with "wb"; O_TRUNC above has done that. On success the stream
  // owns the descriptor and the caller must fclose it; on failure the descriptor is still ours to
  // close.
  std::FILE* file = ::fdopen(descriptor, append ? "ab" : "wb");
  if (!file) ::close(descriptor);
  return file;
}

std::optional<std::string> read_queue_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  // For an empty file this sets the fail bit of `content`, not of `file`, so the result is an
  // empty text. nullopt stays for a file that cannot be opened or read.
  content << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return std::move(content).str();
}

}  // namespace kx
