#include "orvelle/os/package.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

#include "test_support.h"

namespace orvelle::os {
namespace {

// Flatpak and Snap programs are updated by their stores, as a Microsoft Store app is.
TEST(Package, FlatpakAndSnapSandboxesAreStores) {
  testing::TempDir flatpak, plain;
  std::ofstream(flatpak.path() / ".flatpak-info") << "[Application]\nname=io.orvelle.Orvelle\n";
  struct Case {
    const char* name;
    const std::filesystem::path& root;
    const char* snap;  // SNAP; nullptr: unset
    std::optional<std::string> store;
  };
  const Case cases[] = {
      {"a Flatpak", flatpak.path(), nullptr, "Flatpak"},
      {"a Snap", plain.path(), "/snap/orvelle/12", "Snap"},
      {"SNAP set but empty", plain.path(), "", std::nullopt},
      {"installed by hand", plain.path(), nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.snap) setenv("SNAP", c.snap, 1);
    else unsetenv("SNAP");
    EXPECT_EQ(sandbox_store(c.root), c.store) << c.name;
  }
  unsetenv("SNAP");
}

}  // namespace
}  // namespace orvelle::os
