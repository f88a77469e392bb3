/*
 * Builds the media hooks a session calls: new decoders from new_video_decoder, and each unit and
 * screenshot request handed to the program's recording and screenshot steps.
 */
#include "orvelle/link/session_media.h"

#include "orvelle/program/recording.h"
#include "orvelle/program/screenshot.h"

namespace orvelle::link {

SessionMedia program_session_media() {
  SessionMedia media;
  media.new_decoder = media::new_video_decoder;
  media.record = [](program::SharedState& state, std::span<const std::uint8_t> access_unit,
                    std::uint64_t timestamp_us) {
    program::record_step(state, access_unit, timestamp_us);
  };
  media.screenshot = [](const program::SharedStateHandle& state, const std::function<RgbaImage()>& full_size_picture) {
    program::screenshot_step(state, full_size_picture);
  };
  return media;
}

ListenConfig program_listen_config() {
  ListenConfig config;
  // Only the session's media is set; every other listen value keeps its default.
  config.session.media = program_session_media();
  return config;
}

}  // namespace orvelle::link
