#include "orvelle/dnssd/advertise.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include "test_env.h"

namespace orvelle::dnssd {
namespace {

TEST(Advertise, HostNameFromThePcName) {
  const std::pair<std::string, std::string> cases[] = {
      {"Office PC", "office-pc-orvelle.local."},
      {"Lab's PC (2)", "lab-s-pc--2-orvelle.local."},
      {"  B\u00fcro  ", "b-ro-orvelle.local."},
      {"\u00c9cole", "cole-orvelle.local."},
      {"PC \U0001F600 1", "pc---1-orvelle.local."},  // the emoji is one character, one "-"
      {"\u6771\u4eac", "-orvelle.local."},
      {"'()!", "-orvelle.local."},
      {"", "-orvelle.local."},
      // The host's label holds 63 bytes: 55 of the name, then "-orvelle".
      {std::string(60, 'x'), std::string(55, 'x') + "-orvelle.local."},
      {std::string(55, 'x'), std::string(55, 'x') + "-orvelle.local."},
      {std::string(54, 'x') + " yz", std::string(54, 'x') + "-orvelle.local."},  // no "-" before the suffix
  };
  for (const auto& [name, host] : cases) EXPECT_EQ(mdns_host_name(name), host) << name;
}

TEST(Advertise, InstanceLabelIsCutAtACharacterBoundary) {
  EXPECT_EQ(instance_label("Office PC"), "Office PC");
  std::string exact(63, 'x');
  EXPECT_EQ(instance_label(exact), exact);
  // 40 two-byte characters are 80 bytes: 31 of them fit.
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\u00e9";
  EXPECT_EQ(instance_label(accents).size(), 62u);
  // Four-byte characters: 15 fit (60 bytes), the 16th would end at 64.
  std::string emoji;
  for (int i = 0; i < 20; ++i) emoji += "\U0001F600";
  EXPECT_EQ(instance_label(emoji), emoji.substr(0, 60));
  // 21 three-byte characters fill the label exactly.
  std::string kanji;
  for (int i = 0; i < 25; ++i) kanji += "\u6771";
  EXPECT_EQ(instance_label(kanji), kanji.substr(0, 63));
}

class AdvertiseName : public ::testing::Test {
 protected:
  void SetUp() override { orvelle::testing::set_env("ORVELLE_NAME", "Den"); }
  void TearDown() override { orvelle::testing::unset_env("ORVELLE_NAME"); }
};

TEST_F(AdvertiseName, AFailureShowsANoticeAndLeavesNoResponder) {
  program::SharedState shared;
  program::Settings settings;
  settings.pc_name = "Office PC";
  Advertisement advertisement;
  int starts = 0;
  ResponderStarter failing = [&]() -> Result<std::unique_ptr<MdnsResponder>> {
    ++starts;
    return fail("bind UDP port 5353 (IPv4): Address in use");
  };
  advertise(advertisement, settings, shared, failing);
  EXPECT_EQ(starts, 1);
  EXPECT_FALSE(advertisement.responder);
  EXPECT_EQ(advertisement.advertised_name, "Office PC");
  auto notice = shared.notice.get();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->first.kind, program::Notice::Kind::AdvertiseFailed);

  // Leaving the name field without a change does not advertise again; a change does.
  EXPECT_FALSE(advertise_if_renamed(advertisement, settings, shared, failing));
  EXPECT_EQ(starts, 1);
  settings.pc_name = "Lab PC";
  EXPECT_TRUE(advertise_if_renamed(advertisement, settings, shared, failing));
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(advertisement.advertised_name, "Lab PC");
  // A blank setting falls back to the default name, which is a change too.
  settings.pc_name = "   ";
  EXPECT_TRUE(advertise_if_renamed(advertisement, settings, shared, failing));
  EXPECT_EQ(advertisement.advertised_name, "Den");
}

}  // namespace
}  // namespace orvelle::dnssd
