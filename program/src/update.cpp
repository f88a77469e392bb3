/*
 * Checks for a newer release and decides what to show in the header. A check runs `curl` on a
 * detached thread and passes its single answer to the UI through a shared channel: the sender
 * stores one message, and the receiver polls it or sees the sender closed. `UpdateTracker` holds
 * the pending receiver and the status shown to the user, and `State` keeps the last seen version,
 * the time of the last check and the latest known version. Versions are one to three dot-separated
 * unsigned numbers.
 */
#include "orvelle/program/update.h"

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "orvelle/program/build_settings.h"
#include "orvelle/json.h"
#include "orvelle/os/env.h"
#include "orvelle/os/process.h"
#include "orvelle/utf8.h"

namespace orvelle::program {

// Shared by one sender and one receiver under `mutex`. An engaged outer optional in `message`
// means an answer arrived; an empty inner one means the check failed.
struct UpdateChannel {
  std::mutex mutex;
  std::optional<std::optional<std::string>> message;
  bool sender_closed = false;
  bool receiver_gone = false;
};

namespace {

// Digits only after an optional leading `+`. `from_chars` reports overflow, so
// `18446744073709551616` is rejected.
std::optional<std::uint64_t> parse_part(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  for (char c : part)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string_view update_status_label(UpdateCheckStatus status) {
  switch (status) {
    case UpdateCheckStatus::Idle: return "Check for updates";
    case UpdateCheckStatus::Checking: return "Checking…";
    case UpdateCheckStatus::UpToDate: return "You have the latest version";
    case UpdateCheckStatus::Failed: return "Couldn't check for updates";
  }
  return "Check for updates";
}

std::optional<Version> parse_version(std::string_view text) {
  // Spaces are trimmed only from valid UTF-8. Missing parts are zero, so `1.2` gives 1.2.0, while
  // `1..2` or `1.2.` fail on their empty part.
  std::string_view rest = is_valid_utf8(text) ? trim_unicode_space(text) : text;
  std::uint64_t parts[3] = {0, 0, 0};
  for (int index = 0;; ++index) {
    if (index == 3) return std::nullopt;  // a fourth part, even an empty one
    std::size_t dot = rest.find('.');
    auto value = parse_part(rest.substr(0, dot));
    if (!value) return std::nullopt;
    parts[index] = *value;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return Version{parts[0], parts[1], parts[2]};
}

// Text that does not parse on either side is never newer.
bool is_newer_version(std::string_view candidate, std::string_view than) {
  auto a = parse_version(candidate);
  auto b = parse_version(than);
  return a && b && *a > *b;
}

std::string help_url(std::string_view language_code) {
  std::string url(HELP_URL);
  // English uses the bare URL; other languages add `/code`.
  if (language_code != "en") {
    url += '/';
    url += language_code;
  }
  return url;
}

// Marks the channel closed, so the receiver reports `Closed` instead of `Nothing` forever when no
// answer was sent.
UpdateSender::~UpdateSender() {
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex);
  channel_->sender_closed = true;
}

void UpdateSender::send(std::optional<std::string> answer) && {
  {
    std::lock_guard lock(channel_->mutex);
    // A second answer, or one that arrives after the receiver is gone, is dropped.
    if (!channel_->receiver_gone && !channel_->message) channel_->message = std::move(answer);
    channel_->sender_closed = true;
  }
  // Dropping the channel here leaves the destructor nothing to do.
  channel_.reset();
}

// Setting `receiver_gone` makes any later send store nothing.
UpdateReceiver::~UpdateReceiver() {
  if (!channel_) return;
  std::lock_guard lock(channel_->mutex);
  channel_->receiver_gone = true;
  channel_->message.reset();
}

Received UpdateReceiver::try_receive() {
  std::lock_guard lock(channel_->mutex);
  // An answer is handed out once. After it is taken, the next call gives `Closed` because the
  // sender closed when it sent.
  if (channel_->message) {
    Received received{Received::Kind::Answer, std::move(*channel_->message)};
    channel_->message.reset();
    return received;
  }
  return {channel_->sender_closed ? Received::Kind::Closed : Received::Kind::Nothing, std::nullopt};
}

std::pair<UpdateSender, UpdateReceiver> make_update_channel() {
  auto channel = std::make_shared<UpdateChannel>();
  return {UpdateSender(channel), UpdateReceiver(channel)};
}

FetchOptions default_fetch_options() {
  FetchOptions options;
  options.url = std::string(LATEST_FEED_URL);
  return options;
}

// Accepts only an object with a non-null string `"version"` that parses as a version, and returns
// that text unchanged.
std::optional<std::string> read_latest_answer(std::string_view document) {
  // JSON white space only around the value; the strict reader allows exactly that.
  auto value = json::parse_strict(document);
  if (!value) return std::nullopt;
  auto reader = json::ObjectReader::of(*value);
  if (!reader) return std::nullopt;
  auto version = reader->string("version", /*nullable=*/false);
  if (!version || !*version) return std::nullopt;
  if (!parse_version(**version)) return std::nullopt;
  return **version;
}

std::optional<std::string> latest_version_answer(const FetchOptions& options) {
  // A value that is not Unicode counts as unset.
  if (auto forced = os::get_env("ORVELLE_QA_LATEST"); forced && is_valid_utf8(*forced)) {
    if (!parse_version(*forced)) return std::nullopt;
    return *forced;
  }
  // -q first: the user's .curlrc (an output file, a proxy, "head") must not change the fetch.
  // Only https, redirects included: an answer from plain http could come from anyone between.
  os::Command curl{"curl",
                   {"-q", "-fsSL", "--proto", "=https", "--proto-redir", "=https", "--max-time",
                    std::to_string(options.curl_time_limit.count()), options.url},
                   {}};
  // `-f` makes an HTTP error a non-zero exit. The output cap and the outer time limit bound the
  // run even if curl's own limit does not.
  auto ran = os::run_captured(curl, {options.max_answer_bytes, options.time_limit});
  if (!ran || ran->exit_code != 0) return std::nullopt;
  return read_latest_answer(ran->output);
}

void fetch_latest_version(UpdateSender sender, FetchOptions options) {
  std::move(sender).send(latest_version_answer(options));
}

void start_update_check(std::optional<UpdateReceiver>& slot, FetchOptions options) {
  auto [sender, receiver] = make_update_channel();
  try {
    std::thread(fetch_latest_version, std::move(sender), std::move(options)).detach();
  } catch (const std::exception&) {
    // Failing to start the thread ends the process rather than leaving the slot without a
    // receiver.
    std::abort();
  }
  // Replacing an earlier receiver destroys it, so that check's answer is dropped.
  slot = std::move(receiver);
}

bool startup_update_bookkeeping(State& state, std::optional<std::string>& whats_new, std::uint64_t now) {
  // What's new is offered only when this build is newer than the one last seen, not on a first
  // run.
  if (state.seen && is_newer_version(APP_VERSION, *state.seen)) whats_new = std::string(APP_VERSION);
  state.seen = std::string(APP_VERSION);
  // A clock that went back gives 0 instead of wrapping. With `checked = 100` and `now = 50`, no
  // check is due.
  std::uint64_t since = now >= state.checked ? now - state.checked : 0;
  return since >= UPDATE_CHECK_INTERVAL;
}

void begin_update_tracking(UpdateTracker& tracker, State& state, std::uint64_t now, const CheckStarter& start) {
  if (startup_update_bookkeeping(state, tracker.whats_new, now)) start(tracker.receiver);
}

bool choose_check_for_updates(UpdateTracker& tracker, const CheckStarter& start) {
  // A check that is already pending is not started again.
  if (tracker.receiver) return false;
  tracker.status = UpdateCheckStatus::Checking;
  start(tracker.receiver);
  return true;
}

bool take_update_answer(UpdateTracker& tracker, State& state, std::uint64_t now) {
  if (!tracker.receiver) return false;
  Received received = tracker.receiver->try_receive();
  if (received.kind == Received::Kind::Nothing) return false;
  // The receiver is dropped after an answer or a close, and the next check makes a new one.
  tracker.receiver.reset();
  bool checking = tracker.status == UpdateCheckStatus::Checking;
  // A failure leaves `checked` unchanged, so the next start tries again. The status changes only
  // when the user started the check.
  if (!received.answer) {
    if (checking) tracker.status = UpdateCheckStatus::Failed;
    return false;
  }
  if (checking)
    tracker.status = is_newer_version(*received.answer, APP_VERSION) ? UpdateCheckStatus::Idle
                                                                     : UpdateCheckStatus::UpToDate;
  // Returns true when `state` changed and is worth saving.
  state.checked = now;
  state.latest = std::move(received.answer);
  return true;
}

std::optional<UpdateBadge> header_badge(const State& state, const std::optional<std::string>& whats_new,
                                        std::string_view language_code) {
  // The update offer wins over what's new.
  if (state.latest && is_newer_version(*state.latest, APP_VERSION))
    return UpdateBadge{UpdateBadge::Kind::UpdateTo, *state.latest, help_url(language_code) + "#update"};
  if (whats_new) return UpdateBadge{UpdateBadge::Kind::WhatsNew, *whats_new, help_url(language_code) + "#whats-new"};
  return std::nullopt;
}

std::string_view badge_label(UpdateBadge::Kind kind) {
  // `{}` is a format placeholder for the version.
  return kind == UpdateBadge::Kind::UpdateTo ? "Update to {}" : "What's new in {}";
}

}  // namespace orvelle::program
