// StatusNotifierItem + com.canonical.dbusmenu over sd-bus.
//
// [SECTION] state shared with the main thread
// [SECTION] item properties and methods
// [SECTION] menu properties and methods
// [SECTION] registration with the watcher
// [SECTION] bus thread
#include "orvelle/os/tray_icon.h"

#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fmt/format.h>
#include <mutex>
#include <thread>

#include "bus.h"

namespace orvelle::os {

namespace {

// Object paths where the item and menu tables are exported; the item's Menu property hands
// MENU_PATH to hosts so they know where to find the menu.
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* MENU_PATH = "/MenuBar";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
constexpr const char* MENU_INTERFACE = "com.canonical.dbusmenu";
constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr const char* WATCHER_PATH = "/StatusNotifierWatcher";
// Reported as the menu's Version property.
constexpr std::uint32_t MENU_VERSION = 3;

// [SECTION] state shared with the main thread

class SniTray final : public TrayIcon {
 public:
  // Only stores the initial state; nothing reaches the bus and no thread runs until start()
  // succeeds.
  SniTray(std::string tooltip, TrayImage image, std::vector<TrayMenuItem> menu, TrayHandlers handlers)
      : tooltip_(std::move(tooltip)), image_(std::move(image)), menu_(std::move(menu)), handlers_(std::move(handlers)) {}

  // The stop flag is set before the wake so that the bus thread, once out of its wait, leaves its
  // loop instead of serving again. It is joined before the slots and the bus are released because
  // it uses bus_ and its callbacks reach this object. If start() failed partway, the thread was
  // never started and only the resources made so far are freed.
  ~SniTray() override {
    if (thread_.joinable()) {
      stop_.store(true);
      wake();
      thread_.join();
    }
    if (slot_item_) sd_bus_slot_unref(slot_item_);
    if (slot_menu_) sd_bus_slot_unref(slot_menu_);
    if (slot_watch_) sd_bus_slot_unref(slot_watch_);
    if (bus_) sd_bus_flush_close_unref(bus_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  Result<> start();

  // An empty optional becomes an empty TrayImage, which append_pixmaps sends as an empty pixmap
  // array. This only marks the icon dirty; NewIcon is emitted later by flush_changes on the bus
  // thread.
  void set_image(std::optional<TrayImage> image) override {
    {
      std::lock_guard lock(mutex_);
      image_ = image.value_or(TrayImage{});
      icon_dirty_ = true;
    }
    wake();
  }

  // Readable from any thread; see shown_.
  bool shown() const override { return shown_.load(); }

  // An index past the end is ignored, and an unchanged text and enabled pair queues nothing, so no
  // signal goes out. A separator flag is never changed here. The same index may be queued more
  // than once if it changes again before the next flush.
  void set_item(std::size_t item, std::string text, bool enabled) override {
    {
      std::lock_guard lock(mutex_);
      if (item >= menu_.size()) return;
      if (menu_[item].text == text && menu_[item].enabled == enabled) return;
      menu_[item].text = std::move(text);
      menu_[item].enabled = enabled;
      dirty_items_.push_back(item);
    }
    wake();
  }

 private:
  // Adds 1 to the eventfd counter so serve_and_wait returns and the loop in run flushes or stops.
  // Several wakes before the thread runs collapse into one readable event. Before start() opens
  // the fd this does nothing.
  void wake() {
    std::uint64_t one = 1;
    if (wake_fd_ >= 0) (void)!::write(wake_fd_, &one, sizeof one);
  }

  void run();
  void flush_changes();
  int register_with(const std::string& watcher, bool synchronous, sd_bus_error* error);
  static int registered(sd_bus_message* m, void* userdata, sd_bus_error* error);

  // [SECTION] item properties and methods
  static int item_property(sd_bus* bus, const char* path, const char* interface, const char* property,
                           sd_bus_message* reply, void* userdata, sd_bus_error* error);
  static int item_method(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int append_pixmaps(sd_bus_message* reply, const TrayImage& image);

  // [SECTION] menu properties and methods
  static int menu_property(sd_bus* bus, const char* path, const char* interface, const char* property,
                           sd_bus_message* reply, void* userdata, sd_bus_error* error);
  static int menu_get_layout(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int menu_get_group_properties(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int menu_get_property(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int menu_event(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int menu_event_group(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int menu_about_to_show(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int menu_about_to_show_group(sd_bus_message* m, void* userdata, sd_bus_error* error);
  static int watcher_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error* error);

  int append_item_properties(sd_bus_message* reply, std::int32_t id);
  int append_item_group(sd_bus_message* message, const std::vector<std::int32_t>& ids);
  void on_menu_clicked(std::int32_t id);

  // Tables exported by start() with this object as userdata, so each static handler casts userdata
  // back to SniTray.
  static const sd_bus_vtable ITEM_VTABLE[];
  static const sd_bus_vtable MENU_VTABLE[];

  std::string tooltip_;
  std::mutex mutex_;  // guards image_, menu_ and the dirty marks
  TrayImage image_;
  std::vector<TrayMenuItem> menu_;
  // Set by set_image and consumed by flush_changes.
  bool icon_dirty_ = false;
  // Menu indices, not ids, changed since the last flush; id_of converts them when the signal is
  // built.
  std::vector<std::size_t> dirty_items_;
  // Layout revision returned by GetLayout; flush_changes adds one for each flush that carries item
  // changes.
  std::uint32_t revision_ = 1;

  TrayHandlers handlers_;
  // Well-known name requested in start() and passed to the watcher as the item's service.
  std::string service_name_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_item_ = nullptr;
  sd_bus_slot* slot_menu_ = nullptr;
  sd_bus_slot* slot_watch_ = nullptr;
  // The watcher's unique name that the icon was last registered with (bus thread after start).
  std::string watcher_;
  // True once a watcher accepted a registration; cleared when the watcher goes away or changes, or
  // when the bus is lost.
  std::atomic<bool> shown_{false};
  // Nonblocking eventfd that the other threads write through wake() to interrupt the bus thread's
  // wait.
  int wake_fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Menu item ids are index + 1; id 0 is the root.
std::int32_t id_of(std::size_t index) { return static_cast<std::int32_t>(index + 1); }

// Writes the a(iiay) array with at most one entry. An image is sent only if width is positive and
// rgba holds exactly width × height × 4 bytes; for example a 2×2 image needs 16 bytes. Otherwise
// the array is empty, which is also how the empty TrayImage used for unset icons is encoded.
int SniTray::append_pixmaps(sd_bus_message* reply, const TrayImage& image) {
  int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
  if (r < 0) return r;
  if (image.width > 0 && image.rgba.size() == std::size_t{image.width} * image.height * 4) {
    // The item wants ARGB32 in network byte order.
    std::vector<std::uint8_t> argb(image.rgba.size());
    // Each RGBA quad is rotated to ARGB: bytes r,g,b,a at i..i+3 become a,r,g,b.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      argb[i] = image.rgba[i + 3];
      argb[i + 1] = image.rgba[i];
      argb[i + 2] = image.rgba[i + 1];
      argb[i + 3] = image.rgba[i + 2];
    }
    r = sd_bus_message_open_container(reply, 'r', "iiay");
    if (r >= 0) r = sd_bus_message_append(reply, "ii", static_cast<int>(image.width), static_cast<int>(image.height));
    if (r >= 0) r = sd_bus_message_append_array(reply, 'y', argb.data(), argb.size());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r < 0) return r;
  }
  return sd_bus_message_close_container(reply);
}

// One getter serves every item property, chosen by name. tooltip_ is read without the mutex
// because only the constructor sets it. image_ is read under the mutex because set_image may
// replace it from another thread while a host asks. An unknown name gives -ENOENT.
int SniTray::item_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                           void* userdata, sd_bus_error*) {
  auto* self = static_cast<SniTray*>(userdata);
  std::string_view name = property;
  if (name == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
  if (name == "Id") return sd_bus_message_append(reply, "s", "orvelle");
  if (name == "Title") return sd_bus_message_append(reply, "s", self->tooltip_.c_str());
  if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
  if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
  if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  if (name == "Menu") return sd_bus_message_append(reply, "o", MENU_PATH);
  // Icons are sent only as pixmaps, so every name and theme path property is an empty string.
  if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
      name == "AttentionMovieName" || name == "IconThemePath")
    return sd_bus_message_append(reply, "s", "");
  if (name == "IconPixmap") {
    std::lock_guard lock(self->mutex_);
    return append_pixmaps(reply, self->image_);
  }
  // No overlay or attention image is ever shown, so these are always empty pixmap arrays.
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return append_pixmaps(reply, TrayImage{});
  if (name == "ToolTip") {
    // The tooltip struct holds an empty icon name, no pixmaps, tooltip_ as its title and an empty
    // body.
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "");
    if (r >= 0) r = append_pixmaps(reply, TrayImage{});
    if (r >= 0) r = sd_bus_message_append(reply, "ss", self->tooltip_.c_str(), "");
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
  return -ENOENT;
}

// ContextMenu, Activate, SecondaryActivate and Scroll all land here, and their coordinates or
// deltas are never read. Only Activate runs a handler, and it does so on the bus thread. Every
// call gets an empty reply, even when no handler is set.
int SniTray::item_method(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<SniTray*>(userdata);
  if (std::string_view(sd_bus_message_get_member(m)) == "Activate" && self->handlers_.activate)
    self->handlers_.activate();
  return sd_bus_reply_method_return(m, "");
}

// Status is flagged as emitting changes and IconPixmap as emitting invalidation. All other
// properties are constant, which fits item_property returning fixed values or tooltip_.
const sd_bus_vtable SniTray::ITEM_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("WindowId", "i", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", item_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_INVALIDATION),
    SD_BUS_PROPERTY("OverlayIconName", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionMovieName", "s", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", item_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("ContextMenu", "ii", "", item_method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "ii", "", item_method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", item_method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", item_method, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

// [SECTION] menu properties and methods

int SniTray::menu_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                           sd_bus_error*) {
  // Fixed answers for the menu object's properties; unknown names give -ENOENT.
  std::string_view name = property;
  if (name == "Version") return sd_bus_message_append(reply, "u", MENU_VERSION);
  if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
  if (name == "Status") return sd_bus_message_append(reply, "s", "normal");
  // An empty string array: count 0 with no elements.
  if (name == "IconThemePath") return sd_bus_message_append(reply, "as", 0);
  return -ENOENT;
}

// Appends a{sv} for one item; called with mutex_ held.
int SniTray::append_item_properties(sd_bus_message* reply, std::int32_t id) {
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  if (r < 0) return r;
  if (id == 0) {
    r = sd_bus_message_append(reply, "{sv}", "children-display", "s", "submenu");
  } else {
    const TrayMenuItem& item = menu_[static_cast<std::size_t>(id - 1)];
    if (item.separator) {
      r = sd_bus_message_append(reply, "{sv}", "type", "s", "separator");
    } else {
      r = sd_bus_message_append(reply, "{sv}", "label", "s", item.text.c_str());
      if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "enabled", "b", item.enabled ? 1 : 0);
    }
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "visible", "b", 1);
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(reply);
}

// Reads parentId and recursionDepth but not the requested property names, which stay unread in the
// message. The mutex is held from the range check until the reply is built, so the revision and
// every item come from one consistent state. The reply is built and sent by hand, and returning 1
// tells sd-bus that the call has been answered.
int SniTray::menu_get_layout(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  auto* self = static_cast<SniTray*>(userdata);
  std::int32_t parent = 0, depth = 0;
  int r = sd_bus_message_read(m, "ii", &parent, &depth);
  if (r < 0) return r;
  std::lock_guard lock(self->mutex_);
  // Valid ids are 0..menu_.size(); with 3 items, ids 4 and -1 are refused with a dbusmenu error.
  if (parent < 0 || static_cast<std::size_t>(parent) > self->menu_.size())
    return sd_bus_error_set(error, "com.canonical.dbusmenu.Error", "no such item");

  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  // Appends one (ia{sv}av) node. When children are asked for, every menu item follows as a
  // variant-wrapped node with an empty child list, so the tree is always one level deep.
  auto append_node = [&](std::int32_t id, bool with_children) -> int {
    int q = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (q >= 0) q = sd_bus_message_append(reply, "i", id);
    if (q >= 0) q = self->append_item_properties(reply, id);
    if (q >= 0) q = sd_bus_message_open_container(reply, 'a', "v");
    if (q < 0) return q;
    if (with_children) {
      for (std::size_t i = 0; i < self->menu_.size() && q >= 0; ++i) {
        q = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
        if (q >= 0) q = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
        if (q >= 0) q = sd_bus_message_append(reply, "i", id_of(i));
        if (q >= 0) q = self->append_item_properties(reply, id_of(i));
        if (q >= 0) q = sd_bus_message_append(reply, "av", 0);
        if (q >= 0) q = sd_bus_message_close_container(reply);
        if (q >= 0) q = sd_bus_message_close_container(reply);
      }
    }
    if (q >= 0) q = sd_bus_message_close_container(reply);
    if (q >= 0) q = sd_bus_message_close_container(reply);
    return q;
  };
  r = sd_bus_message_append(reply, "u", self->revision_);
  // Children are listed only for the root and only when depth is not 0. GetLayout(0, -1) returns
  // the root with all items, GetLayout(0, 0) returns the root alone, and GetLayout(2, -1) returns
  // item 2 with no children.
  if (r >= 0) r = append_node(parent, parent == 0 && depth != 0);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r < 0 ? r : 1;
}

// sd_bus_message_read_array reports the size in bytes, so the id count is that size divided by 4.
// The property-name list is not read. An empty id list means every id from 0 to menu_.size().
// Invalid ids are dropped: with 2 items, [] becomes [0,1,2] and [2,5,-1] becomes [2].
int SniTray::menu_get_group_properties(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<SniTray*>(userdata);
  const std::int32_t* ids = nullptr;
  std::size_t size = 0;
  int r = sd_bus_message_read_array(m, 'i', reinterpret_cast<const void**>(&ids), &size);
  if (r < 0) return r;
  std::vector<std::int32_t> wanted(ids, ids + size / sizeof(std::int32_t));
  std::lock_guard lock(self->mutex_);
  if (wanted.empty())
    for (std::size_t i = 0; i <= self->menu_.size(); ++i) wanted.push_back(static_cast<std::int32_t>(i));
  std::erase_if(wanted, [self](std::int32_t id) { return id < 0 || static_cast<std::size_t>(id) > self->menu_.size(); });
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(m, &reply);
  if (r < 0) return r;
  r = self->append_item_group(reply, wanted);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r < 0 ? r : 1;
}

// Single-property reads are always refused; hosts are pointed at GetGroupProperties instead.
int SniTray::menu_get_property(sd_bus_message*, void*, sd_bus_error* error) {
  return sd_bus_error_set(error, "com.canonical.dbusmenu.Error", "ask GetGroupProperties");
}

// a(ia{sv}): each item's id with its properties; called with mutex_ held.
int SniTray::append_item_group(sd_bus_message* message, const std::vector<std::int32_t>& ids) {
  int r = sd_bus_message_open_container(message, 'a', "(ia{sv})");
  for (std::int32_t id : ids) {
    if (r < 0) break;
    r = sd_bus_message_open_container(message, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(message, "i", id);
    if (r >= 0) r = append_item_properties(message, id);
    if (r >= 0) r = sd_bus_message_close_container(message);
  }
  if (r >= 0) r = sd_bus_message_close_container(message);
  return r;
}

// Root, separator, disabled and out-of-range ids are ignored. The handler runs after the lock is
// released, so it may call set_item or set_image without deadlocking on the non-recursive mutex.
void SniTray::on_menu_clicked(std::int32_t id) {
  if (id < 1) return;
  std::size_t index = static_cast<std::size_t>(id - 1);
  {
    std::lock_guard lock(mutex_);
    if (index >= menu_.size() || menu_[index].separator || !menu_[index].enabled) return;
  }
  if (handlers_.menu_item) handlers_.menu_item(index);
}

// Only "clicked" acts; the event data and timestamp are never read.
int SniTray::menu_event(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<SniTray*>(userdata);
  std::int32_t id = 0;
  const char* event = nullptr;
  int r = sd_bus_message_read(m, "is", &id, &event);
  if (r < 0) return r;
  if (std::string_view(event) == "clicked") self->on_menu_clicked(id);
  return sd_bus_reply_method_return(m, "");
}

// Walks the array of (id, event, data, timestamp) structs until sd_bus_message_enter_container
// returns 0 at its end, skipping the data and timestamp of each. Clicks are handled in order, and
// the reply reports no failed ids.
int SniTray::menu_event_group(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<SniTray*>(userdata);
  int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
    std::int32_t id = 0;
    const char* event = nullptr;
    r = sd_bus_message_read(m, "is", &id, &event);
    if (r < 0) return r;
    std::string name = event;
    // The variant and timestamp must be skipped before leaving the struct, or exiting the
    // container fails.
    r = sd_bus_message_skip(m, "vu");
    if (r < 0) return r;
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
    if (name == "clicked") self->on_menu_clicked(id);
  }
  if (r < 0) return r;
  return sd_bus_reply_method_return(m, "ai", 0);
}

// Replying false tells the host the layout needs no refresh before showing it.
int SniTray::menu_about_to_show(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "b", 0);
}

// Both lists are empty: no item needs updating and no id was unknown.
int SniTray::menu_about_to_show_group(sd_bus_message* m, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(m, "aiai", 0, 0);
}

// ItemsPropertiesUpdated is the signal that flush_changes builds for changed items.
const sd_bus_vtable SniTray::MENU_VTABLE[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", menu_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", menu_get_layout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", menu_get_group_properties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", menu_get_property, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", menu_event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", menu_event_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", menu_about_to_show, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", menu_about_to_show_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

// [SECTION] registration with the watcher

// Sent to the watcher's unique name, so that an owner change seen later can be told apart
// from the one registered with.
int SniTray::register_with(const std::string& watcher, bool synchronous, sd_bus_error* error) {
  // The owner is recorded before the call, so a NameOwnerChanged for the same owner that arrives
  // while an asynchronous call is pending is ignored. The synchronous form sets shown_ itself,
  // while the asynchronous form leaves that to registered when the reply comes. The asynchronous
  // call's slot is not kept, so it lives as long as the bus.
  watcher_ = watcher;
  if (synchronous) {
    int r = sd_bus_call_method(bus_, watcher.c_str(), WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem", error,
                               nullptr, "s", service_name_.c_str());
    if (r >= 0) shown_.store(true);
    return r;
  }
  return sd_bus_call_method_async(bus_, nullptr, watcher.c_str(), WATCHER_PATH, WATCHER_NAME,
                                  "RegisterStatusNotifierItem", registered, this, "s", service_name_.c_str());
}

// Reply handler for the asynchronous registration: an error reply leaves shown_ false, and the
// icon then waits for the next owner change.
int SniTray::registered(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* self = static_cast<SniTray*>(userdata);
  if (!sd_bus_message_is_method_error(m, nullptr)) self->shown_.store(true);
  return 0;
}

// A watcher that appears or restarts forgets every item: register again, once per new owner.
int SniTray::watcher_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
  // The signal carries the name, the old owner and the new owner. An empty new owner means the
  // watcher left, so the icon is hidden and the recorded owner is cleared, letting a watcher that
  // returns under the same unique name be registered again. A new owner equal to the recorded one
  // is the same watcher already registered with, for instance when the signal for start()'s
  // registration arrives afterwards.
  auto* self = static_cast<SniTray*>(userdata);
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  // A malformed signal is ignored rather than failing the match callback.
  if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  if (std::string_view(name) != WATCHER_NAME) return 0;
  if (!new_owner || !*new_owner) {
    self->shown_.store(false);
    self->watcher_.clear();
    return 0;
  }
  if (self->watcher_ == new_owner) return 0;
  self->shown_.store(false);
  (void)self->register_with(new_owner, false, nullptr);
  return 0;
}

// Each step returns on failure and leaves what was made so far for the destructor to free; no
// thread is running then, so nothing else touches the bus. The order matters: the objects are
// exported before any registration so the watcher can read them at once, and the match is added
// before GetNameOwner, as noted below.
Result<> SniTray::start() {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return fail(bus::describe("eventfd", -errno));
  int r = sd_bus_open_user(&bus_);
  if (r < 0) return fail(bus::describe("no session bus", r));
  // Includes the process id, so two running instances ask for different names.
  service_name_ = fmt::format("org.kde.StatusNotifierItem-{}-1", ::getpid());
  r = sd_bus_request_name(bus_, service_name_.c_str(), 0);
  if (r < 0) return fail(bus::describe("request bus name", r));
  r = sd_bus_add_object_vtable(bus_, &slot_item_, ITEM_PATH, ITEM_INTERFACE, ITEM_VTABLE, this);
  if (r >= 0) r = sd_bus_add_object_vtable(bus_, &slot_menu_, MENU_PATH, MENU_INTERFACE, MENU_VTABLE, this);
  if (r < 0) return fail(bus::describe("export the tray objects", r));
  // Only the watcher's own name: every program that connects to the bus changes an owner.
  // Watched before asking for the owner, so that a watcher starting in between is seen.
  std::string rule = fmt::format(
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
      "member='NameOwnerChanged',arg0='{}'",
      WATCHER_NAME);
  r = sd_bus_add_match(bus_, &slot_watch_, rule.c_str(), watcher_owner_changed, this);
  if (r < 0) return fail(bus::describe("watch the tray host", r));

  // Without a watcher yet the icon waits for one.
  bus::CallError no_owner;
  sd_bus_message* raw = nullptr;
  r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                         no_owner.get(), &raw, "s", WATCHER_NAME);
  bus::Message reply(raw);
  const char* owner = nullptr;
  // With no watcher, GetNameOwner fails or yields no owner and registration is skipped. A refused
  // synchronous registration is also ignored, leaving shown_ false until an owner change.
  if (r >= 0 && sd_bus_message_read(reply.get(), "s", &owner) >= 0 && owner) {
    bus::CallError refused;
    (void)register_with(owner, true, refused.get());
  }
  // Started last, so the setup calls above never run at the same time as the bus thread.
  thread_ = std::thread([this] { run(); });
  return {};
}

// [SECTION] bus thread

void SniTray::flush_changes() {
  // The dirty marks are taken under the lock and the signals are sent outside it. The second lock
  // builds the signal from menu_ as it is now, so an item changed between the two locks goes out
  // with its newest values and stays queued for the next flush.
  bool icon = false;
  std::vector<std::size_t> items;
  {
    std::lock_guard lock(mutex_);
    icon = std::exchange(icon_dirty_, false);
    items.swap(dirty_items_);
    if (!items.empty()) ++revision_;
  }
  if (icon) sd_bus_emit_signal(bus_, ITEM_PATH, ITEM_INTERFACE, "NewIcon", "");
  if (items.empty()) return;
  sd_bus_message* signal = nullptr;
  if (sd_bus_message_new_signal(bus_, &signal, MENU_PATH, MENU_INTERFACE, "ItemsPropertiesUpdated") < 0) return;
  std::vector<std::int32_t> ids;
  for (std::size_t index : items) ids.push_back(id_of(index));
  int r;
  {
    std::lock_guard lock(mutex_);
    r = append_item_group(signal, ids);
  }
  // An empty list of removed properties completes the signature a(ia{sv})a(ias).
  if (r >= 0) r = sd_bus_message_append(signal, "a(ias)", 0);
  if (r >= 0) sd_bus_send(bus_, signal, nullptr);
  sd_bus_message_unref(signal);
}

// Changes are flushed before each wait, so changes queued before the thread started and changes
// behind each wake are sent before the thread blocks again.
void SniTray::run() {
  while (!stop_.load()) {
    flush_changes();
    if (!bus::serve_and_wait(bus_, wake_fd_)) {
      // The bus went away: no watcher can ever show the icon again.
      shown_.store(false);
      // The lost handler is not called when the stop comes from the destructor.
      if (!stop_.load() && handlers_.lost) handlers_.lost();
      return;
    }
  }
}

}  // namespace

// When start() fails, the half-built tray is destroyed here, which frees its eventfd, slots and
// bus connection.
Result<std::unique_ptr<TrayIcon>> TrayIcon::create(std::string tooltip, TrayImage image,
                                                   std::vector<TrayMenuItem> menu, TrayHandlers handlers) {
  auto tray = std::make_unique<SniTray>(std::move(tooltip), std::move(image), std::move(menu), std::move(handlers));
  if (auto started = tray->start(); !started) return std::unexpected(started.error());
  return std::unique_ptr<TrayIcon>(std::move(tray));
}

}  // namespace orvelle::os
