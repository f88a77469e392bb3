/*
 * Converts DNS messages between wire bytes and DnsMessage values. Parsing runs through a Reader
 * that moves a cursor over a borrowed byte span and follows compression pointers in names. Record
 * data is decoded by type into a variant, and any short or malformed entry fails the whole parse
 * with a Result error. Building runs through a Writer that appends big-endian fields and remembers
 * where each name suffix was written, so later names can point back at it. It writes each record's
 * length as a placeholder and patches it once the data is written. DnsName's text conversion,
 * validation and case-insensitive comparison live here too.
 */
#include "orvelle/dnssd/dns_message.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>

namespace orvelle::dnssd {

namespace {

// Folds only ASCII A-Z, so any other byte, including those of non-ASCII UTF-8, is kept as it is.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Builds the compression-table key for the suffix that starts at label from: each label's length
// byte, then its lower-cased bytes. The length prefix keeps label boundaries apart, so {"a.b"} and
// {"a","b"} give different keys. For example, {"Foo","local"} from 0 gives \x03foo\x05local.
std::string lower_key(const std::vector<std::string>& labels, std::size_t from) {
  std::string key;
  for (std::size_t i = from; i < labels.size(); ++i) {
    key.push_back(static_cast<char>(labels[i].size()));
    for (char c : labels[i]) key.push_back(ascii_lower(c));
  }
  return key;
}

// ---- reading ----

class Reader {
 public:
  // The reader only views the bytes; the span must outlive the reader and any span that take()
  // returns.
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t position() const { return position_; }
  // Cannot underflow, because every read checks remaining() before it advances position_.
  std::size_t remaining() const { return bytes_.size() - position_; }

  Result<std::uint8_t> u8() {
    if (remaining() < 1) return truncated();
    return bytes_[position_++];
  }
  Result<std::uint16_t> u16() {
    if (remaining() < 2) return truncated();
    // Network byte order puts the high byte first, so bytes 0x12 0x34 give 0x1234.
    auto value = static_cast<std::uint16_t>(bytes_[position_] << 8 | bytes_[position_ + 1]);
    position_ += 2;
    return value;
  }
  Result<std::uint32_t> u32() {
    if (remaining() < 4) return truncated();
    std::uint32_t value = 0;
    // Shifts in one byte at a time, high byte first, the same order that u16 uses.
    for (int i = 0; i < 4; ++i) value = value << 8 | bytes_[position_ + i];
    position_ += 4;
    return value;
  }
  // Returns a view into the message rather than a copy, so the caller must use it while the input
  // is alive.
  Result<std::span<const std::uint8_t>> take(std::size_t count) {
    if (remaining() < count) return truncated();
    auto part = bytes_.subspan(position_, count);
    position_ += count;
    return part;
  }

  // A possibly compressed name starting here; the reader moves past its in-place part.
  Result<DnsName> name() {
    DnsName result;
    std::size_t encoded = 1;  // the root byte
    // at walks the labels and follows pointers. segment_start is where the current run of labels
    // began, and the next pointer must land below it.
    std::size_t at = position_;
    std::size_t segment_start = position_;
    // Once a pointer has been followed, position_ already sits past the two pointer bytes, so
    // later steps must not move it.
    bool jumped = false;
    while (true) {
      if (at >= bytes_.size()) return truncated();
      std::uint8_t length = bytes_[at];
      if (length == 0) {
        // With no jump, the name ended in place, so reading resumes just after its zero byte.
        if (!jumped) position_ = at + 1;
        return result;
      }
      if ((length & 0xc0) == 0xc0) {
        if (at + 1 >= bytes_.size()) return truncated();
        // The offset is 14 bits: the low six bits of the first byte and all of the second. For
        // example, 0xc0 0x0c points to offset 12, the first byte after the header.
        std::size_t target = static_cast<std::size_t>(length & 0x3f) << 8 | bytes_[at + 1];
        // Only backwards, before the segment being read: every jump lands earlier, so no loop.
        if (target >= segment_start) return fail("DNS name: compression pointer does not point backwards");
        if (!jumped) position_ = at + 2;
        jumped = true;
        at = target;
        segment_start = target;
        continue;
      }
      // The top-bit patterns 01 and 10 are rejected here.
      if ((length & 0xc0) != 0) return fail("DNS name: unknown label type");
      encoded += 1 + length;
      // Counts labels gathered across jumps too, so a chain of pointers cannot assemble a name
      // past the limit.
      if (encoded > DNS_MAX_NAME) return fail("DNS name: longer than 255 bytes");
      if (at + 1 + length > bytes_.size()) return truncated();
      // Labels are copied as raw bytes, so a label may hold dots or any other byte value.
      result.labels.emplace_back(reinterpret_cast<const char*>(bytes_.data() + at + 1), length);
      at += 1 + length;
    }
  }

 private:
  static std::unexpected<Error> truncated() { return fail("DNS message: truncated"); }
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Evaluates expr once. On failure it returns that error from the enclosing function; otherwise it
// declares var with the value. It also declares var_result, so each var name can be used only once
// per scope.
#define TRY_ASSIGN(var, expr)                    \
  auto var##_result = (expr);                    \
  if (!var##_result) return std::unexpected(std::move(var##_result).error()); \
  auto var = std::move(*var##_result)

Result<DnsQuestion> read_question(Reader& reader) {
  TRY_ASSIGN(name, reader.name());
  TRY_ASSIGN(type, reader.u16());
  TRY_ASSIGN(klass, reader.u16());
  // The top bit of the class field is the mDNS unicast-response flag and is split off from the
  // 15-bit class. For example, 0x8001 gives class 1 with the flag set.
  return DnsQuestion{std::move(name), type, static_cast<std::uint16_t>(klass & 0x7fff), (klass & 0x8000) != 0};
}

// Decodes length bytes of record data by type. Types whose size follows from their content are
// checked to end exactly at end. Names inside the data may still point to earlier bytes anywhere
// in the message.
Result<DnsRecordData> read_data(Reader& reader, std::uint16_t type, std::size_t length) {
  std::size_t end = reader.position() + length;
  // Catches data whose parsed content is shorter or longer than the record's length field claims.
  auto must_end_here = [&]() -> Result<> {
    if (reader.position() != end) return fail("DNS record: data length does not match its content");
    return {};
  };
  switch (type) {
    case dns_type::A: {
      // A and AAAA lengths are checked before reading, so a wrong length fails without consuming
      // anything.
      if (length != 4) return fail("DNS record: A data is not 4 bytes");
      TRY_ASSIGN(bytes, reader.take(4));
      Ipv4Data data;
      std::copy(bytes.begin(), bytes.end(), data.begin());
      return data;
    }
    case dns_type::AAAA: {
      if (length != 16) return fail("DNS record: AAAA data is not 16 bytes");
      TRY_ASSIGN(bytes, reader.take(16));
      Ipv6Data data;
      std::copy(bytes.begin(), bytes.end(), data.begin());
      return data;
    }
    case dns_type::PTR: {
      TRY_ASSIGN(name, reader.name());
      if (auto ok = must_end_here(); !ok) return std::unexpected(ok.error());
      return name;
    }
    case dns_type::SRV: {
      SrvData data;
      TRY_ASSIGN(priority, reader.u16());
      TRY_ASSIGN(weight, reader.u16());
      TRY_ASSIGN(port, reader.u16());
      TRY_ASSIGN(target, reader.name());
      data.priority = priority;
      data.weight = weight;
      data.port = port;
      data.target = std::move(target);
      if (auto ok = must_end_here(); !ok) return std::unexpected(ok.error());
      return data;
    }
    // Zero-length data yields an empty list. Each string is a length byte followed by its bytes,
    // and a string that would cross end fails rather than reading into the next record.
    case dns_type::TXT: {
      TxtData data;
      while (reader.position() < end) {
        TRY_ASSIGN(size, reader.u8());
        if (reader.position() + size > end) return fail("DNS record: TXT string past its data");
        TRY_ASSIGN(bytes, reader.take(size));
        data.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      }
      return data;
    }
    case dns_type::NSEC: {
      NsecData data;
      TRY_ASSIGN(next, reader.name());
      data.next = std::move(next);
      // Each block is a window number, a count of 1 to 32 bitmap bytes, and then the bitmap.
      while (reader.position() < end) {
        TRY_ASSIGN(window, reader.u8());
        TRY_ASSIGN(size, reader.u8());
        if (size == 0 || size > 32 || reader.position() + size > end) {
          // A bitmap of another shape (a responder that wrote its fields 16 bits wide) loses only
          // the types, which nothing here reads: the rest of the message still counts.
          if (reader.position() > end) return fail("DNS record: bad NSEC bitmap");
          // Skips whatever is left of the data, so the reader stays aligned on the next record.
          TRY_ASSIGN(rest, reader.take(end - reader.position()));
          (void)rest;
          data.types.clear();
          return data;
        }
        TRY_ASSIGN(bitmap, reader.take(size));
        for (std::size_t i = 0; i < bitmap.size(); ++i) {
          for (int bit = 0; bit < 8; ++bit) {
            // Only window 0, types 0 to 255, is kept. Bit 0x80 of byte i stands for type i*8, so
            // byte 1 holding 0x40 gives type 9.
            if ((bitmap[i] & (0x80 >> bit)) != 0 && window == 0) {
              data.types.push_back(static_cast<std::uint16_t>(i * 8 + static_cast<std::size_t>(bit)));
            }
          }
        }
      }
      if (auto ok = must_end_here(); !ok) return std::unexpected(ok.error());
      return data;
    }
    default: {
      // Unknown types are kept as raw bytes, so they can be written back unchanged.
      TRY_ASSIGN(bytes, reader.take(length));
      return RawData{{bytes.begin(), bytes.end()}};
    }
  }
}

Result<DnsRecord> read_record(Reader& reader) {
  TRY_ASSIGN(name, reader.name());
  TRY_ASSIGN(type, reader.u16());
  TRY_ASSIGN(klass, reader.u16());
  TRY_ASSIGN(ttl, reader.u32());
  TRY_ASSIGN(length, reader.u16());
  // Guarantees that the end computed in read_data lies inside the message.
  if (reader.remaining() < length) return fail("DNS message: truncated");
  TRY_ASSIGN(data, read_data(reader, type, length));
  // The class field's top bit is the cache-flush flag here, split the same way as in a question.
  return DnsRecord{std::move(name), type, static_cast<std::uint16_t>(klass & 0x7fff), (klass & 0x8000) != 0, ttl,
                   std::move(data)};
}

// ---- writing ----

class Writer {
 public:
  void u8(std::uint8_t value) { bytes_.push_back(value); }
  void u16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(value));
  }
  void u32(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  void raw(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
  void text(std::string_view data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
  std::size_t size() const { return bytes_.size(); }
  // Overwrites two bytes that were already written; at + 1 must be below size(). It is used to
  // fill a length placeholder.
  void patch_u16(std::size_t at, std::uint16_t value) {
    bytes_[at] = static_cast<std::uint8_t>(value >> 8);
    bytes_[at + 1] = static_cast<std::uint8_t>(value);
  }

  // Writes the labels, pointing at an earlier copy of the longest known suffix.
  Result<> name(const DnsName& name) {
    // Validated first, so no part of an invalid name is ever written.
    if (auto ok = name.check(); !ok) return ok;
    for (std::size_t i = 0; i < name.labels.size(); ++i) {
      // Suffixes are tried longest first, from the whole name down to its last label, so the first
      // hit is the longest one already written. Keys are lower-cased, so a name that differs only
      // in case reuses the earlier spelling.
      std::string key = lower_key(name.labels, i);
      if (auto found = suffixes_.find(key); found != suffixes_.end()) {
        // 0xc000 marks a pointer. For example, a suffix first written at offset 12 is written as
        // 0xc00c.
        u16(static_cast<std::uint16_t>(0xc000 | found->second));
        return {};
      }
      // Only offsets below 0x4000 fit a 14-bit pointer. Suffixes written later than that are never
      // remembered and are written in full every time.
      if (bytes_.size() < 0x4000) suffixes_.emplace(std::move(key), bytes_.size());
      u8(static_cast<std::uint8_t>(name.labels[i].size()));
      text(name.labels[i]);
    }
    // The root byte ends the name only when no pointer did.
    u8(0);
    return {};
  }

  // Callable only on an rvalue, so the bytes are moved out and the writer is spent.
  std::vector<std::uint8_t> finish() && { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  // Maps each suffix key from lower_key to the offset where that suffix was first written.
  std::map<std::string, std::size_t> suffixes_;
};

// Writes each data variant in the layout read_data expects. Names inside the data may be
// compressed against any name already in the writer.
Result<> write_data(Writer& writer, const DnsRecordData& data) {
  struct Visitor {
    Writer& writer;
    Result<> operator()(const Ipv4Data& v) { writer.raw(v); return {}; }
    Result<> operator()(const Ipv6Data& v) { writer.raw(v); return {}; }
    Result<> operator()(const DnsName& v) { return writer.name(v); }
    Result<> operator()(const SrvData& v) {
      writer.u16(v.priority);
      writer.u16(v.weight);
      writer.u16(v.port);
      return writer.name(v.target);
    }
    Result<> operator()(const TxtData& v) {
      // An empty TXT record still holds one empty string.
      if (v.empty()) writer.u8(0);
      for (const std::string& item : v) {
        if (item.size() > 255) return fail("TXT string longer than 255 bytes");
        writer.u8(static_cast<std::uint8_t>(item.size()));
        writer.text(item);
      }
      return {};
    }
    Result<> operator()(const NsecData& v) {
      if (auto ok = writer.name(v.next); !ok) return ok;
      // Writes the next name, then at most one window-0 block whose length covers bitmap bytes up
      // to the highest set type. For example, types {1, 16} set bitmap[0] to 0x40 and bitmap[2] to
      // 0x80, giving used = 3.
      std::array<std::uint8_t, 32> bitmap{};
      std::size_t used = 0;
      for (std::uint16_t type : v.types) {
        if (type > 255) return fail("NSEC type past window 0");
        bitmap[type / 8] |= static_cast<std::uint8_t>(0x80 >> (type % 8));
        used = std::max<std::size_t>(used, type / 8 + 1);
      }
      // With no types, no block is written at all, only the next name.
      if (used == 0) return {};
      writer.u8(0);
      writer.u8(static_cast<std::uint8_t>(used));
      writer.raw(std::span(bitmap).first(used));
      return {};
    }
    Result<> operator()(const RawData& v) { writer.raw(v.bytes); return {}; }
  };
  return std::visit(Visitor{writer}, data);
}

Result<> write_record(Writer& writer, const DnsRecord& record) {
  if (auto ok = writer.name(record.name); !ok) return ok;
  writer.u16(record.type);
  writer.u16(static_cast<std::uint16_t>(record.klass | (record.cache_flush ? 0x8000 : 0)));
  writer.u32(record.ttl);
  // A zero length is written first and patched after the data, because compression makes the
  // data's size known only once it is written.
  std::size_t length_at = writer.size();
  writer.u16(0);
  if (auto ok = write_data(writer, record.data); !ok) return ok;
  std::size_t length = writer.size() - length_at - 2;
  if (length > 0xffff) return fail("DNS record data longer than 65535 bytes");
  writer.patch_u16(length_at, static_cast<std::uint16_t>(length));
  return {};
}

}  // namespace

// Drops one trailing dot, then splits on dots. "host.local." and "host.local" give the same
// labels, and "" or "." give the root name with no labels. A leading or doubled dot fails.
Result<DnsName> DnsName::from_dotted(std::string_view text) {
  DnsName name;
  if (text.ends_with('.')) text.remove_suffix(1);
  while (!text.empty()) {
    std::size_t dot = text.find('.');
    std::string_view label = text.substr(0, dot);
    if (label.empty()) return fail(fmt::format("DNS name has an empty label"));
    name.labels.emplace_back(label);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
    if (text.empty()) return fail("DNS name has an empty label");
  }
  if (auto ok = name.check(); !ok) return std::unexpected(ok.error());
  return name;
}

// Uses the same limit as the reader: one length byte per label plus its bytes, plus the root byte.
Result<> DnsName::check() const {
  std::size_t encoded = 1;
  for (const std::string& label : labels) {
    if (label.empty()) return fail("DNS name has an empty label");
    if (label.size() > DNS_MAX_LABEL) return fail(fmt::format("DNS label longer than {} bytes", DNS_MAX_LABEL));
    encoded += 1 + label.size();
  }
  if (encoded > DNS_MAX_NAME) return fail(fmt::format("DNS name longer than {} bytes", DNS_MAX_NAME));
  return {};
}

// Each label is followed by a dot, so {"pc","local"} gives "pc.local.", and the root name gives
// ".".
std::string DnsName::dotted() const {
  std::string text;
  for (const std::string& label : labels) {
    text += label;
    text += '.';
  }
  return text.empty() ? "." : text;
}

// Compares label by label, so label boundaries matter. The comparison ignores case for ASCII
// letters only.
bool DnsName::equals(const DnsName& other) const {
  if (labels.size() != other.labels.size()) return false;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::string& a = labels[i];
    const std::string& b = other.labels[i];
    if (a.size() != b.size()) return false;
    for (std::size_t j = 0; j < a.size(); ++j) {
      if (ascii_lower(a[j]) != ascii_lower(b[j])) return false;
    }
  }
  return true;
}

// Reads the 12-byte header and then the four sections in order. Any failing entry fails the whole
// message, and bytes after the last counted entry are ignored.
Result<DnsMessage> parse_dns_message(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  DnsMessage message;
  TRY_ASSIGN(id, reader.u16());
  TRY_ASSIGN(flags, reader.u16());
  TRY_ASSIGN(question_count, reader.u16());
  TRY_ASSIGN(answer_count, reader.u16());
  TRY_ASSIGN(authority_count, reader.u16());
  TRY_ASSIGN(additional_count, reader.u16());
  message.id = id;
  message.flags = flags;
  // Each entry takes at least 5 bytes, so a count can only claim what the packet could hold;
  // the loops stop at the first entry that does not fit.
  for (std::uint16_t i = 0; i < question_count; ++i) {
    TRY_ASSIGN(question, read_question(reader));
    message.questions.push_back(std::move(question));
  }
  auto read_section = [&](std::uint16_t count, std::vector<DnsRecord>& into) -> Result<> {
    for (std::uint16_t i = 0; i < count; ++i) {
      auto record = read_record(reader);
      if (!record) return std::unexpected(std::move(record).error());
      into.push_back(std::move(*record));
    }
    return {};
  };
  if (auto ok = read_section(answer_count, message.answers); !ok) return std::unexpected(ok.error());
  if (auto ok = read_section(authority_count, message.authorities); !ok) return std::unexpected(ok.error());
  if (auto ok = read_section(additional_count, message.additionals); !ok) return std::unexpected(ok.error());
  return message;
}

Result<std::vector<std::uint8_t>> build_dns_message(const DnsMessage& message) {
  // Each count must fit its 16-bit header field.
  if (message.questions.size() > 0xffff || message.answers.size() > 0xffff || message.authorities.size() > 0xffff ||
      message.additionals.size() > 0xffff) {
    return fail("DNS message with too many entries");
  }
  // One writer serves the whole message, so any name can point at a suffix written in an earlier
  // section.
  Writer writer;
  writer.u16(message.id);
  writer.u16(message.flags);
  writer.u16(static_cast<std::uint16_t>(message.questions.size()));
  writer.u16(static_cast<std::uint16_t>(message.answers.size()));
  writer.u16(static_cast<std::uint16_t>(message.authorities.size()));
  writer.u16(static_cast<std::uint16_t>(message.additionals.size()));
  for (const DnsQuestion& question : message.questions) {
    if (auto ok = writer.name(question.name); !ok) return std::unexpected(ok.error());
    writer.u16(question.type);
    writer.u16(static_cast<std::uint16_t>(question.klass | (question.unicast_response ? 0x8000 : 0)));
  }
  // Sections are written in header order, answers then authorities then additionals, which is the
  // order the parser reads them back.
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const DnsRecord& record : *section) {
      if (auto ok = write_record(writer, record); !ok) return std::unexpected(ok.error());
    }
  }
  return std::move(writer).finish();
}

Result<std::vector<std::uint8_t>> dns_rdata_bytes(const DnsRecordData& data) {
  Writer writer;  // a fresh one has no earlier name to point at
  if (auto ok = write_data(writer, data); !ok) return std::unexpected(ok.error());
  return std::move(writer).finish();
}

}  // namespace orvelle::dnssd
