#include "orvelle/media/access_units.h"

#include <iterator>

namespace orvelle::media {

namespace {

constexpr std::uint8_t START_CODE[] = {0, 0, 0, 1};

void append_nal(std::vector<std::uint8_t>& out, os::ByteView nal) {
  out.insert(out.end(), std::begin(START_CODE), std::end(START_CODE));
  out.insert(out.end(), nal.begin(), nal.end());
}

}  // namespace

void AccessUnitJoiner::push(os::ByteView message, std::uint64_t time_us, std::vector<AccessUnit>& out) {
  for (os::ByteView nal : os::split_annex_b(message)) {
    if (pending_slice_ && os::begins_access_unit(nal)) emit(out);
    if (os::is_slice(os::nal_type(nal)) && !os::opens_picture(nal) && pending_.empty()) {
      // The picture went out whole at its message's end, and this continues it: from now on
      // a picture waits for the next one. A key frame can still be given whole; the slices
      // of any other picture are lost with the picture's start.
      if (!splits_pictures_) {
        splits_pictures_ = true;
        if (last_key_frame_) {
          pending_ = std::move(last_key_frame_->bytes);
          pending_time_us_ = last_key_frame_->time_us;
          pending_slice_ = pending_sps_ = pending_pps_ = pending_random_access_ = true;
          pending_restarts_ = true;
          last_key_frame_.reset();
        }
      }
      if (pending_.empty()) continue;
    }
    append(nal, time_us);
  }
  if (!splits_pictures_ && pending_slice_) emit(out);
}

void AccessUnitJoiner::end_unit(std::vector<AccessUnit>& out) {
  if (pending_slice_) emit(out);
}

void AccessUnitJoiner::append(os::ByteView nal, std::uint64_t time_us) {
  std::uint8_t type = os::nal_type(nal);
  if (type == os::NAL_SPS && nal.size() > 3 && nal.size() <= os::MAX_PARAMETER_SET_LEN) {
    kept_sps_.assign(nal.begin(), nal.end());
    pending_sps_ = true;
  } else if (type == os::NAL_PPS && nal.size() <= os::MAX_PARAMETER_SET_LEN) {
    kept_pps_.assign(nal.begin(), nal.end());
    pending_pps_ = true;
  } else if (os::is_slice(type)) {
    if (!pending_slice_) pending_time_us_ = time_us;
    pending_slice_ = true;
    pending_random_access_ |= type == os::NAL_IDR;
  } else if (type == os::NAL_SEI) {
    pending_random_access_ |= os::has_recovery_point(nal);
  } else if (type == os::NAL_AUD && !pending_.empty() && !pending_slice_ && pending_delimiter_end_ == 0) {
    // Sets or SEI sent alone before it are still this unit's: the delimiter goes first.
    std::vector<std::uint8_t> delimiter;
    append_nal(delimiter, nal);
    pending_.insert(pending_.begin(), delimiter.begin(), delimiter.end());
    pending_delimiter_end_ = delimiter.size();
    pending_sets_end_ += delimiter.size();
    return;
  }
  bool leading = pending_.size() == pending_sets_end_;
  append_nal(pending_, nal);
  if (!leading) return;
  if (type == os::NAL_AUD && pending_.size() == sizeof START_CODE + nal.size()) pending_delimiter_end_ = pending_.size();
  if (type == os::NAL_AUD || type == os::NAL_SPS || type == os::NAL_PPS) pending_sets_end_ = pending_.size();
}

void AccessUnitJoiner::emit(std::vector<AccessUnit>& out) {
  AccessUnit unit;
  unit.time_us = pending_time_us_;
  unit.restarts_decoding = pending_restarts_;
  // The sets go in front of a key frame that lacks them, so that it decodes and records on its
  // own: phones send them once at the start, or in a message of their own.
  bool add_sps = pending_random_access_ && !pending_sps_ && !kept_sps_.empty();
  bool add_pps = pending_random_access_ && !pending_pps_ && !kept_pps_.empty();
  if (add_sps || add_pps) {
    // In the order of H.264 7.4.1.2.3: the delimiter, SPS, PPS, then the rest.
    auto delimiter_end = pending_.begin() + static_cast<std::ptrdiff_t>(pending_delimiter_end_);
    auto sets_end = pending_.begin() + static_cast<std::ptrdiff_t>(pending_sets_end_);
    unit.bytes.reserve(pending_.size() + kept_sps_.size() + kept_pps_.size() + 2 * sizeof START_CODE);
    unit.bytes.insert(unit.bytes.end(), pending_.begin(), delimiter_end);
    if (add_sps) append_nal(unit.bytes, kept_sps_);
    unit.bytes.insert(unit.bytes.end(), delimiter_end, sets_end);
    if (add_pps) append_nal(unit.bytes, kept_pps_);
    unit.bytes.insert(unit.bytes.end(), sets_end, pending_.end());
  } else {
    unit.bytes = std::move(pending_);
  }
  if (!splits_pictures_ && pending_random_access_) {
    last_key_frame_ = unit;
  } else {
    last_key_frame_.reset();
  }
  out.push_back(std::move(unit));
  pending_.clear();
  pending_slice_ = pending_sps_ = pending_pps_ = pending_random_access_ = pending_restarts_ = false;
  pending_delimiter_end_ = pending_sets_end_ = 0;
}

}  // namespace orvelle::media
