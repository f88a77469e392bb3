#include "orvelle/os/wifi.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <wlanapi.h>

#include <algorithm>

#include "system_library.h"

namespace orvelle::os {

namespace {

constexpr DWORD WLAN_CLIENT_VERSION = 2;  // the version of Windows Vista and later
constexpr ULONG SSID_LIMIT = 32;

// The WLAN API from wlanapi.dll when it is there (system_library.h); Windows Server has it
// only with its WLAN service installed. Without it there is no Wi-Fi name.
struct WlanApi {
  decltype(&::WlanOpenHandle) open_handle = nullptr;
  decltype(&::WlanCloseHandle) close_handle = nullptr;
  decltype(&::WlanEnumInterfaces) enum_interfaces = nullptr;
  decltype(&::WlanQueryInterface) query_interface = nullptr;
  decltype(&::WlanFreeMemory) free_memory = nullptr;
  bool present = false;

  WlanApi() {
    static const win::SystemLibrary library(L"wlanapi.dll");
    present = library.find(open_handle, "WlanOpenHandle") && library.find(close_handle, "WlanCloseHandle") &&
              library.find(enum_interfaces, "WlanEnumInterfaces") &&
              library.find(query_interface, "WlanQueryInterface") && library.find(free_memory, "WlanFreeMemory");
  }
};

const WlanApi& wlan() {
  static const WlanApi api;
  return api;
}

struct WlanHandle {
  HANDLE handle = nullptr;
  ~WlanHandle() {
    if (handle != nullptr) wlan().close_handle(handle, nullptr);
  }
};

// Memory that the WLAN service hands out.
template <class T>
struct WlanMemory {
  T* data = nullptr;
  ~WlanMemory() {
    if (data != nullptr) wlan().free_memory(data);
  }
};

}  // namespace

std::optional<std::string> current_wifi_ssid() {
  const WlanApi& api = wlan();
  if (!api.present) return std::nullopt;
  // Opened and closed on each call: the WLAN service may start or stop between two calls.
  WlanHandle client;
  DWORD negotiated = 0;
  if (api.open_handle(WLAN_CLIENT_VERSION, nullptr, &negotiated, &client.handle) != ERROR_SUCCESS) return std::nullopt;
  WlanMemory<WLAN_INTERFACE_INFO_LIST> interfaces;
  if (api.enum_interfaces(client.handle, nullptr, &interfaces.data) != ERROR_SUCCESS || interfaces.data == nullptr)
    return std::nullopt;
  for (DWORD i = 0; i < interfaces.data->dwNumberOfItems; ++i) {
    const WLAN_INTERFACE_INFO& entry = interfaces.data->InterfaceInfo[i];
    if (entry.isState != wlan_interface_state_connected) continue;
    WlanMemory<WLAN_CONNECTION_ATTRIBUTES> connection;
    DWORD size = 0;
    if (api.query_interface(client.handle, &entry.InterfaceGuid, wlan_intf_opcode_current_connection, nullptr,
                             &size, reinterpret_cast<void**>(&connection.data), nullptr) != ERROR_SUCCESS ||
        connection.data == nullptr || size < sizeof(WLAN_CONNECTION_ATTRIBUTES)) {
      continue;
    }
    const DOT11_SSID& ssid = connection.data->wlanAssociationAttributes.dot11Ssid;
    ULONG length = std::min(ssid.uSSIDLength, SSID_LIMIT);
    if (length == 0) continue;
    return std::string(reinterpret_cast<const char*>(ssid.ucSSID), length);
  }
  return std::nullopt;
}

}  // namespace orvelle::os
