#include "orvelle/link/video_decoder.h"

#include <optional>

#include "orvelle/media/decoder.h"
#include "orvelle/media/picture.h"

namespace orvelle {

namespace {

class H264VideoDecoder final : public VideoDecoder {
 public:
  explicit H264VideoDecoder(H264Decoder decoder) : decoder_(std::move(decoder)) {}

  Result<bool> decode(std::span<const std::uint8_t> access_unit, std::int64_t time_100ns) override {
    pictures_.clear();
    if (auto fed = decoder_.feed(time_100ns, access_unit, pictures_); !fed) return std::unexpected(fed.error());
    if (pictures_.empty()) return false;
    if (auto checked = check_layout(pictures_.back()); !checked) return std::unexpected(checked.error());
    last_ = std::move(pictures_.back());
    pictures_.clear();
    return true;
  }

  std::pair<std::uint32_t, std::uint32_t> picture_size() const override {
    if (!last_) return {0, 0};
    return {last_->width, last_->height};
  }

  RgbaImage to_rgba(std::uint32_t shift) const override {
    if (!last_) return {};
    auto image = nv12_to_rgba(*last_, shift);
    if (!image) std::abort();  // the layout was checked when the picture came in
    return std::move(*image);
  }

 private:
  H264Decoder decoder_;
  std::vector<Nv12Picture> pictures_;
  std::optional<Nv12Picture> last_;
};

}  // namespace

Result<std::unique_ptr<VideoDecoder>> new_video_decoder() {
  auto decoder = H264Decoder::create();
  if (!decoder) return std::unexpected(std::move(decoder.error()));
  return std::make_unique<H264VideoDecoder>(std::move(*decoder));
}

}  // namespace orvelle
