#include "orvelle/link/session_media.h"

#include "orvelle/program/recording.h"
#include "orvelle/program/screenshot.h"
#include "orvelle/link/video_decoder.h"

namespace orvelle {

SessionMedia program_session_media() {
  SessionMedia media;
  media.new_decoder = new_video_decoder;
  media.record = [](Recorder& recorder, const RecordingInput& input) {
    return record_with_lock_held(recorder, input.access_unit, input.timestamp_us, input.shown_width,
                                 input.shown_height, input.rotation);
  };
  media.start_screenshot = [](RgbaImage picture, std::uint8_t rotation, std::filesystem::path folder,
                              SharedStateHandle state) {
    start_screenshot(std::move(picture), rotation,
                     std::move(folder), std::move(state));
  };
  return media;
}

ListenConfig program_listen_config() {
  ListenConfig config;
  config.session.media = program_session_media();
  return config;
}

}  // namespace orvelle
