#pragma once
// The update check: the newest version is fetched from the product site on a thread of its
// own and comes back to the main thread over a one-message channel. Everything but the
// fetch (the tracker, State, the badge) belongs to the main thread.
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orvelle/program/settings.h"
#include "orvelle/program/version.h"

namespace orvelle::program {

inline constexpr std::uint64_t UPDATE_CHECK_INTERVAL = 86400;  // seconds

enum class UpdateCheckStatus : std::uint8_t { Idle = 0, Checking = 1, UpToDate = 2, Failed = 3 };
// The English label of the "Check for updates" item in each state (translated when drawn).
std::string_view update_status_label(UpdateCheckStatus status);

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};
// One to three dot-separated numbers, each "+"-prefixed or not; blanks around are allowed.
std::optional<Version> parse_version(std::string_view text);
// True only when both read as versions and `candidate` is the newer.
bool is_newer_version(std::string_view candidate, std::string_view than);

// The help page for a language code ("en", "de", "zh-Hant"): English has no code suffix.
std::string help_url(std::string_view language_code);

// The one-message channel from the fetch thread. The answer is a version text or none.
struct UpdateChannel;
class UpdateSender {
 public:
  explicit UpdateSender(std::shared_ptr<UpdateChannel> channel) : channel_(std::move(channel)) {}
  UpdateSender(UpdateSender&&) = default;
  UpdateSender& operator=(UpdateSender&&) = delete;
  ~UpdateSender();  // without a send the receiver sees the channel closed
  // Dropped silently when the receiver is gone.
  void send(std::optional<std::string> answer) &&;

 private:
  std::shared_ptr<UpdateChannel> channel_;
};
struct Received {
  enum class Kind { Nothing, Closed, Answer } kind;
  std::optional<std::string> answer;
};
class UpdateReceiver {
 public:
  explicit UpdateReceiver(std::shared_ptr<UpdateChannel> channel) : channel_(std::move(channel)) {}
  UpdateReceiver(UpdateReceiver&&) = default;
  UpdateReceiver& operator=(UpdateReceiver&&) = default;
  ~UpdateReceiver();
  Received try_receive();  // never waits

 private:
  std::shared_ptr<UpdateChannel> channel_;
};
std::pair<UpdateSender, UpdateReceiver> make_update_channel();

struct FetchOptions {
  std::string url;
  std::chrono::seconds curl_time_limit{15};     // curl's own --max-time
  std::chrono::milliseconds time_limit{20000};  // past curl's own limit; this catches a hung curl
  std::size_t max_answer_bytes = 64 * 1024;
};
FetchOptions default_fetch_options();  // the product site's feed

// The feed document {"version": "..."}, read strictly: the version as written when it reads
// as a version, else none.
std::optional<std::string> read_latest_answer(std::string_view document);
// ORVELLE_QA_LATEST when set, else curl's answer; none on any failure. Blocks.
std::optional<std::string> latest_version_answer(const FetchOptions& options);
// The fetch thread's body.
void fetch_latest_version(UpdateSender sender, FetchOptions options);

using CheckStarter = std::function<void(std::optional<UpdateReceiver>& slot)>;
// Makes a new channel, starts the fetch on a detached thread and puts the receiver in `slot`
// (an answer still due to the old one is lost).
void start_update_check(std::optional<UpdateReceiver>& slot, FetchOptions options = default_fetch_options());

// The application object's part of the update check.
struct UpdateTracker {
  UpdateCheckStatus status = UpdateCheckStatus::Idle;
  std::optional<UpdateReceiver> receiver;  // set while a check runs
  std::optional<std::string> whats_new;    // the version for the "What's new in {}" badge
};

// Start-up (not packaged): the "What's new" version when `seen` is older than APP_VERSION,
// seen := APP_VERSION, and whether the automatic check is due at `now`.
bool startup_update_bookkeeping(State& state, std::optional<std::string>& whats_new, std::uint64_t now);
// Start-up as the application creator runs it: the bookkeeping, then the automatic check
// when due (the status stays Idle). The caller saves the settings.
void begin_update_tracking(UpdateTracker& tracker, State& state, std::uint64_t now, const CheckStarter& start);
// "Check for updates": does nothing (false) while a check runs.
bool choose_check_for_updates(UpdateTracker& tracker, const CheckStarter& start);
// Once per frame while a check runs: takes its answer if there is one. True when State changed
// and the settings must be saved.
bool take_update_answer(UpdateTracker& tracker, State& state, std::uint64_t now);

struct UpdateBadge {
  enum class Kind { UpdateTo, WhatsNew } kind;
  std::string version;  // fills the label's "{}"
  std::string url;      // help page with "#update" or "#whats-new"
};
// The header badge for this frame. Choosing a WhatsNew badge clears tracker.whats_new.
std::optional<UpdateBadge> header_badge(const State& state, const std::optional<std::string>& whats_new,
                                        std::string_view language_code);
std::string_view badge_label(UpdateBadge::Kind kind);

}  // namespace orvelle::program
