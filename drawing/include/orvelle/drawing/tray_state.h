#pragma once

namespace orvelle::drawing {

// What the tray icon's badge shows.
enum class TrayState { Waiting, Showing, Recording };

}  // namespace orvelle::drawing
