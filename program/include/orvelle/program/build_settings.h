#pragma once
// Fixed values of the build: the web addresses (the version is in version.h).
#include <string_view>

// Scheme and host of the product web site, without a trailing slash; a macro only so that
// the addresses below can be joined at compile time.
#define ORVELLE_PRODUCT_SITE "https://www.orvelle.io"

namespace orvelle::program {

inline constexpr std::string_view PRODUCT_SITE = ORVELLE_PRODUCT_SITE;
inline constexpr std::string_view LATEST_FEED_URL = ORVELLE_PRODUCT_SITE "/orvelle/download/Orvelle-latest.json";
inline constexpr std::string_view HELP_URL = ORVELLE_PRODUCT_SITE "/orvelle/help";
inline constexpr std::string_view PRIVACY_URL = ORVELLE_PRODUCT_SITE "/orvelle/privacy";
inline constexpr std::string_view TERMS_URL = ORVELLE_PRODUCT_SITE "/orvelle/terms";
// The phone app's download page, shown as a QR code; its length (30) decides the QR version.
inline constexpr std::string_view DOWNLOAD_URL = ORVELLE_PRODUCT_SITE "/orvelle";
static_assert(DOWNLOAD_URL.size() == 30);
inline constexpr std::string_view FEEDBACK_URL = "https://feedback.orvelle.io/feedback";

}  // namespace orvelle::program
