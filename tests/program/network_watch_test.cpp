/*
 * Tests the network watcher and the Windows firewall helpers: SSID decoding, the PowerShell
 * block-rule query and its parsing, the netsh repair command and the repair flow. The central
 * piece is network_watch_pass, which stores the Wi-Fi name and firewall state and asks for a
 * repaint when either changes. WatchPass feeds it probes whose answers come from fixture fields,
 * with a CountingRepaint installed so each test can count repaint requests per pass.
 */
#include "orvelle/program/firewall.h"
#include "orvelle/program/network_watch.h"
#include "orvelle/program/packaged.h"

#include <gtest/gtest.h>

#include "counting_repaint.h"

#include "fake_programs.h"

namespace orvelle::program {
namespace {

using testing::CountingRepaint;

// The 32-byte limit applies to raw input, not output. Thirty-two bytes that are each invalid
// become thirty-two three-byte replacements, 96 bytes of text, while forty plain letters are cut
// to thirty-two. A cut sequence collapses to a single replacement, while the overlong and
// surrogate cases give one replacement per byte.
TEST(Ssid, DecodesUpTo32BytesWithReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  std::string thirty_two_replacements;
  for (int i = 0; i < 32; ++i) thirty_two_replacements += replacement;
  struct Case {
    std::string raw;
    std::string text;
  };
  const Case cases[] = {
      {"Home", "Home"},
      {"\xEC\xA7\x91 Wi-Fi", "\xEC\xA7\x91 Wi-Fi"},      // 집 Wi-Fi
      {std::string(32, '\xFF'), thirty_two_replacements},  // every byte invalid on its own
      {std::string(40, 'a'), std::string(32, 'a')},         // a radio never reports more than 32
      {"ab\xE4\xBD", "ab" + replacement},                   // a cut sequence is one replacement
      {"\xE0\x80\xAF", replacement + replacement + replacement},  // overlong: no valid prefix
      {"\xED\xA0\x80x", replacement + replacement + replacement + "x"},  // surrogate
      {"a\xF0\x9F\x98" "b", "a" + replacement + "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_ssid(c.raw), c.text) << c.raw;
}

class WatchPass : public ::testing::Test {
 protected:
  // Installing the counter as the UI context is what makes the pass's repaint requests countable.
  void SetUp() override { state.ui_context.set(repaint); }
  // The lambdas capture this, so changing wifi or blocked between passes changes what the next
  // pass reads. Each firewall probe call is counted.
  NetworkProbes probes(bool check_firewall = true) {
    return {[this] { return wifi; }, [this] {
              ++firewall_queries;
              return blocked;
            },
            check_firewall};
  }
  SharedState state;
  std::shared_ptr<CountingRepaint> repaint = std::make_shared<CountingRepaint>();
  std::optional<std::string> wifi;
  bool blocked = false;
  int firewall_queries = 0;
};

// Each step sets the probe answers, runs one pass, and compares the repaints it asked for with the
// stored name and flag. The step from Home and blocked to Office and unblocked changes both values
// yet must ask for exactly one repaint.
TEST_F(WatchPass, RepaintsOnlyWhenTheNameOrTheFirewallChanged) {
  struct Step {
    std::optional<std::string> wifi;
    bool blocked;
    int repaints;  // asked for by this pass
  };
  const Step steps[] = {
      {std::nullopt, false, 0},  // wired only: nothing new
      {"Home", false, 1},
      {"Home", false, 0},
      {"Home", true, 1},
      {"Home", true, 0},
      {"Office", false, 1},  // both at once: still one repaint
      {std::nullopt, false, 1},
  };
  auto p = probes();
  for (const auto& step : steps) {
    wifi = step.wifi;
    blocked = step.blocked;
    int before = repaint->requests;
    network_watch_pass(state, p);
    EXPECT_EQ(repaint->requests - before, step.repaints) << step.wifi.value_or("none") << " " << step.blocked;
    EXPECT_EQ(state.ssid.get(), step.wifi);
    EXPECT_EQ(state.firewall_blocked.load(), step.blocked);
  }
}

// With check_firewall false, the firewall probe must not run and the stored flag keeps the true
// set before the pass. The name is still read and stored.
TEST_F(WatchPass, PackagedWatchesTheNameButNeverTheFirewall) {
  state.firewall_blocked.store(true);  // as the QA driver may leave it
  wifi = "Home";
  blocked = false;
  network_watch_pass(state, probes(/*check_firewall=*/false));
  EXPECT_EQ(firewall_queries, 0);
  EXPECT_TRUE(state.firewall_blocked.load());
  EXPECT_EQ(state.ssid.get(), "Home");
}

// The first pass stores false; storing true afterwards makes the second pass's probe answer differ
// from the stored flag. That pass then writes false and repaints once, showing that it compares
// with the stored value rather than its own last answer.
TEST_F(WatchPass, AFlagStoredElsewhereIsReplacedByTheNextPass) {
  auto p = probes();
  network_watch_pass(state, p);
  state.firewall_blocked.store(true);  // a repair or the QA driver
  int before = repaint->requests;
  network_watch_pass(state, p);
  EXPECT_FALSE(state.firewall_blocked.load());
  EXPECT_EQ(repaint->requests - before, 1);
}

// The path goes into a single-quoted PowerShell literal where each apostrophe, and each
// typographic quote the table lists, is doubled so the literal cannot end early. The injection
// case stays one literal because both of its quotes are doubled. The last case's characters pass
// unchanged.
TEST(FirewallQuery, QuotesThePathForPowerShell) {
  EXPECT_EQ(firewall_query_script(R"(C:\Program Files\Orvelle\orvelle.exe)"),
            R"((Get-NetFirewallApplicationFilter -Program 'C:\Program Files\Orvelle\orvelle.exe' -ErrorAction )"
            R"(SilentlyContinue | Get-NetFirewallRule | Where-Object { $_.Enabled -eq 'True' -and $_.Direction )"
            R"(-eq 'Inbound' -and $_.Action -eq 'Block' }).Count)");
  struct Case {
    std::string path;
    std::string quoted;
  };
  const Case cases[] = {
      {R"(C:\Lab's Tools\o.exe)", R"('C:\Lab''s Tools\o.exe')"},
      // PowerShell ends a single-quoted string at typographic quotes as well.
      {"C:\\Lab\xE2\x80\x99s\\o.exe", "'C:\\Lab\xE2\x80\x99\xE2\x80\x99s\\o.exe'"},
      {"C:\\\xE2\x80\x98x\xE2\x80\x9A\xE2\x80\x9B\\o.exe",
       "'C:\\\xE2\x80\x98\xE2\x80\x98x\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B\\o.exe'"},
      {"C:\\'; Remove-Item x; '\\o.exe", "'C:\\''; Remove-Item x; ''\\o.exe'"},
      {"C:\\\xE2\x80\x9C" "double\xE2\x80\x9D\\o.exe",
       "'C:\\\xE2\x80\x9C" "double\xE2\x80\x9D\\o.exe'"},  // not quotes there
  };
  for (const auto& c : cases) {
    std::string script = firewall_query_script(c.path);
    EXPECT_NE(script.find("-Program " + c.quoted + " -ErrorAction"), std::string::npos) << script;
  }
}

// Blocked means a whole decimal count above zero and no larger than 4294967295, optionally with a
// plus sign and padding around it. 4294967296 overflows 32 bits and counts as not blocked. So do a
// sign without digits, a decimal, a word, trailing text and empty output.
TEST(FirewallQuery, ReadsTheCountOfBlockRules) {
  struct Case {
    const char* output;
    bool blocked;
  };
  const Case cases[] = {
      {"2\r\n", true}, {"1", true},       {"+3", true},  {"\xC2\xA0 7 \n", true},
      {"0", false},    {"", false},       {"\n", false}, {"-1", false},
      {"1.0", false},  {"4294967296", false},  // past 32 bits
      {"4294967295", true}, {"two", false}, {"2 rules", false}, {"+", false}, {"\xFF" "1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(block_count_says_blocked(c.output), c.blocked) << c.output;
}

// The parameters run two netsh commands through cmd: delete every inbound rule for the program,
// then add one allow rule. A path containing a double quote, a newline or a percent sign yields no
// command at all.
TEST(FirewallRepair, BuildsTheRuleCommand) {
  auto parameters = firewall_repair_parameters(R"(C:\Apps\orvelle.exe)");
  ASSERT_TRUE(parameters);
  EXPECT_EQ(*parameters,
            R"(/c netsh advfirewall firewall delete rule name=all dir=in program="C:\Apps\orvelle.exe" & )"
            R"(netsh advfirewall firewall add rule name="Orvelle" dir=in action=allow )"
            R"(program="C:\Apps\orvelle.exe" enable=yes profile=private,public)");
  EXPECT_FALSE(firewall_repair_parameters(R"(C:\a" & calc & ".exe)"));
  EXPECT_FALSE(firewall_repair_parameters("C:\\a\nb.exe"));
  // cmd expands %NAME% even inside double quotes: the rules would be for another file.
  EXPECT_FALSE(firewall_repair_parameters(R"(C:\Tools\100%ProgramFiles%\orvelle.exe)"));
}

// The launcher reports the prompt declined, so the follow-up firewall query never runs, the flag
// stays true and nothing repaints.
TEST(FirewallRepair, DeclinedPromptChangesNothing) {
  SharedState state;
  auto repaint = std::make_shared<CountingRepaint>();
  state.ui_context.set(repaint);
  state.firewall_blocked.store(true);
  int queries = 0;
  FirewallRepair repair{[](const std::string&) -> Result<> { return fail("declined"); },
                        [&queries] {
                          ++queries;
                          return false;
                        },
                        std::chrono::milliseconds(0)};
  repair_firewall(state, "C:\\o.exe", repair);
  EXPECT_EQ(queries, 0);
  EXPECT_TRUE(state.firewall_blocked.load());
  EXPECT_EQ(repaint->requests, 0);
}

// The launcher receives exactly the string firewall_repair_parameters builds. After it succeeds,
// the query answers false, which replaces the stored true and asks for one repaint.
TEST(FirewallRepair, AcceptedRepairStoresTheNewStateAndRepaints) {
  SharedState state;
  auto repaint = std::make_shared<CountingRepaint>();
  state.ui_context.set(repaint);
  state.firewall_blocked.store(true);
  std::string started;
  FirewallRepair repair{[&started](const std::string& parameters) -> Result<> {
                          started = parameters;
                          return {};
                        },
                        [] { return false; }, std::chrono::milliseconds(0)};
  repair_firewall(state, "C:\\o.exe", repair);
  EXPECT_EQ(started, *firewall_repair_parameters("C:\\o.exe"));
  EXPECT_FALSE(state.firewall_blocked.load());
  EXPECT_EQ(repaint->requests, 1);
}

class LinuxPlatform : public FakePrograms {};

TEST_F(LinuxPlatform, HasNoPerProgramFirewallAndIsNotPackagedOutsideASandbox) {
  // The fake PowerShell leaves a log file if started, so the missing file shows that
  // query_firewall_blocked answered false without running it.
  fake("powershell", "echo started >> '" + path_of("powershell.log") + "'; echo 5");
  EXPECT_FALSE(query_firewall_blocked());
  EXPECT_FALSE(std::filesystem::exists(path_of("powershell.log")));
  EXPECT_FALSE(is_packaged());
  EXPECT_FALSE(firewall_checks_apply());
  EXPECT_FALSE(system_network_probes().check_firewall);  // so the QA-set flag is never overwritten
}

}  // namespace
}  // namespace orvelle::program
