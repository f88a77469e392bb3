#pragma once
// The session's decoder: H.264 through the system decoder into NV12, converted on request.
#include <memory>

#include "orvelle/error.h"
#include "orvelle/link/session.h"

namespace orvelle::link {

// For SessionMedia::new_decoder. A decoded picture whose layout is unusable (empty, larger
// than MAX_PICTURE_PIXELS, planes outside its data) is a decode failure, so that to_rgba
// always has a sound picture to convert.
Result<std::unique_ptr<VideoDecoder>> new_video_decoder();

}  // namespace orvelle::link
