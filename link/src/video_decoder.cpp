/*
 * Adapts the H.264 decoder to the session's decoder interface, keeping only the newest picture of
 * each unit. decode feeds a unit and keeps the last picture that passes the layout check, handing
 * every other one back for reuse; picture_size and to_rgba then read that kept picture.
 */
#include "orvelle/link/video_decoder.h"

#include <optional>

#include "orvelle/media/decoder.h"
#include "orvelle/media/picture.h"

namespace orvelle::link {

namespace {

class H264VideoDecoder final : public VideoDecoder {
 public:
  explicit H264VideoDecoder(media::H264Decoder decoder) : decoder_(std::move(decoder)) {}

  Result<bool> decode(std::span<const std::uint8_t> access_unit, std::int64_t time_100ns) override {
    auto fed = decoder_.feed(time_100ns, access_unit, pictures_);
    // On a failed feed, or a unit that gave no picture, whatever was appended goes back to the
    // decoder, and the kept picture stays, so to_rgba still shows the previous one.
    if (!fed || pictures_.empty()) {
      recycle_all();
      if (!fed) return std::unexpected(fed.error());
      return false;
    }
    // Only the newest picture is checked, as it alone is kept; when it fails, the earlier kept
    // picture stays in place.
    if (auto checked = media::check_layout(pictures_.back()); !checked) {
      recycle_all();
      return std::unexpected(checked.error());
    }
    // The replaced picture's memory goes back to the decoder before the new one takes its place.
    if (last_) decoder_.recycle(std::move(*last_));
    last_ = std::move(pictures_.back());
    pictures_.pop_back();
    recycle_all();
    return true;
  }

  std::vector<std::uint8_t> parameter_sets() const override { return decoder_.parameter_sets(); }
  void adopt_parameter_sets(std::span<const std::uint8_t> sets) override { decoder_.adopt_parameter_sets(sets); }

  std::pair<std::uint32_t, std::uint32_t> picture_size() const override {
    if (!last_) return {0, 0};
    return {last_->width, last_->height};
  }

  std::pair<std::uint32_t, std::uint32_t> to_rgba(std::uint32_t shift, PixelBuffer& out) const override {
    if (!last_) {
      out.clear();
      return {0, 0};
    }
    std::uint32_t width = media::scaled_size(last_->width, shift), height = media::scaled_size(last_->height, shift);
    out.resize(std::size_t{width} * height * 4);
    if (!media::nv12_to_rgba(*last_, shift, out)) std::abort();  // the layout was checked when the picture came in
    return {width, height};
  }

 private:
  // Pictures that were decoded but will never be shown: their memory serves the next ones.
  void recycle_all() {
    for (auto& picture : pictures_) decoder_.recycle(std::move(picture));
    pictures_.clear();
  }

  media::H264Decoder decoder_;
  std::vector<media::Nv12Picture> pictures_;
  std::optional<media::Nv12Picture> last_;
};

}  // namespace

Result<std::unique_ptr<VideoDecoder>> new_video_decoder() {
  auto decoder = media::H264Decoder::create();
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  return std::make_unique<H264VideoDecoder>(std::move(*decoder));
}

}  // namespace orvelle::link
