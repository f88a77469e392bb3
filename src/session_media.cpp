/*
 * Builds the media hooks that listening sessions use: a video decoder factory, the recorder step
 * and the screenshot start. Each lambda adapts the session's records to the calls that do the
 * work.
 */
#include "session_media.h"

#include "recording.h"
#include "screenshot.h"
#include "video_decoder.h"

namespace orvelle {

SessionMedia program_session_media() {
  SessionMedia media;
  media.new_decoder = new_video_decoder;
  // Spreads the RecordingInput fields into record_with_lock_held's arguments, with the Recorder
  // passed straight through.
  media.record = [](Recorder& recorder, const RecordingInput& input) {
    return record_with_lock_held(recorder, input.access_unit, input.timestamp_us, input.shown_width,
                                 input.shown_height, input.rotation);
  };
  media.start_screenshot = [](RgbaPicture picture, std::uint8_t rotation, std::filesystem::path folder,
                              SharedStateHandle state) {
    // The pixel buffer is moved rather than copied.
    start_screenshot(ScreenshotImage{std::move(picture.rgba), picture.width, picture.height}, rotation,
                     std::move(folder), std::move(state));
  };
  return media;
}

ListenConfig program_listen_config() {
  ListenConfig config;
  // The other ListenConfig fields keep their defaults.
  config.session.media = program_session_media();
  return config;
}

}  // namespace orvelle
