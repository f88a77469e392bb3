#include "orvelle/os/wifi.h"

#include <cstring>
// net/if.h must come first: the kernel's headers then leave out their own copies of its names.
#include <net/if.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvelle::os {

std::optional<std::string> current_wifi_ssid() {
  struct if_nameindex* interfaces = ::if_nameindex();
  if (!interfaces) return std::nullopt;
  int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  std::optional<std::string> found;
  for (struct if_nameindex* it = interfaces; sock >= 0 && it->if_index != 0 && it->if_name; ++it) {
    char essid[IW_ESSID_MAX_SIZE + 1] = {};
    iwreq request{};
    std::strncpy(request.ifr_name, it->if_name, IFNAMSIZ - 1);
    request.u.essid.pointer = essid;
    request.u.essid.length = IW_ESSID_MAX_SIZE;
    // Fails on interfaces without wireless extensions; an interface that is not associated
    // reports an empty name.
    if (::ioctl(sock, SIOCGIWESSID, &request) != 0) continue;
    std::size_t length = std::min<std::size_t>(request.u.essid.length, IW_ESSID_MAX_SIZE);
    if (length == 0) continue;
    found = std::string(essid, length);
    break;
  }
  if (sock >= 0) ::close(sock);
  ::if_freenameindex(interfaces);
  return found;
}

}  // namespace orvelle::os
