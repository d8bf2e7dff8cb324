// Builds Standard MIDI File bytes for the host tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kv::test {

using Bytes = std::vector<uint8_t>;

// The last seven bits go in first without the continuation bit, then each higher group is put in
// front with 0x80 set: 200 becomes 0x81 0x48. Zero still yields one byte, since the first group is
// written before the loop tests anything.
inline Bytes Vlq(uint32_t value) {
  Bytes out{static_cast<uint8_t>(value & 0x7F)};
  while (value >>= 7) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
  return out;
}

// Appends a delta time and event bytes to a track body.
class TrackBody {
 public:
  // Event bytes go in verbatim, so a caller writes running status simply by leaving out the status
  // byte.
  TrackBody& At(uint32_t delta, std::initializer_list<uint8_t> event) {
    Append(Vlq(delta));
    bytes_.insert(bytes_.end(), event);
    return *this;
  }
  // Appends an event given as a vector of bytes.
  static void Event(TrackBody& track, uint32_t delta, const std::vector<uint8_t>& event) {
    track.Append(Vlq(delta));
    track.Append(event);
  }
  // The length field is taken from the data, so a meta event built here cannot disagree with its
  // own payload.
  TrackBody& Meta(uint32_t delta, uint8_t type, const Bytes& data) {
    Append(Vlq(delta));
    bytes_.push_back(0xFF);
    bytes_.push_back(type);
    Append(Vlq(static_cast<uint32_t>(data.size())));
    Append(data);
    return *this;
  }
  TrackBody& Text(uint32_t delta, uint8_t type, const std::string& text) {
    return Meta(delta, type, Bytes(text.begin(), text.end()));
  }
  // Three bytes, high byte first: 500000 is written as 0x07 0xA1 0x20. Bits above the 24th are
  // dropped.
  TrackBody& Tempo(uint32_t delta, uint32_t microsPerQuarter) {
    return Meta(delta, 0x51, {static_cast<uint8_t>(microsPerQuarter >> 16),
                              static_cast<uint8_t>(microsPerQuarter >> 8),
                              static_cast<uint8_t>(microsPerQuarter)});
  }
  // Neither the body nor Smf adds an end of track, so each caller has to finish with this.
  TrackBody& End(uint32_t delta = 0) { return Meta(delta, 0x2F, {}); }
  const Bytes& bytes() const { return bytes_; }

 private:
  void Append(const Bytes& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
  Bytes bytes_;
};

inline void PutU32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
inline void PutU16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// A whole file: header and one MTrk chunk per track body.
inline Bytes Smf(int format, uint16_t division, const std::vector<TrackBody>& tracks) {
  // The track count follows the vector and is not checked against the format, which lets tests
  // build odd combinations. The output ends with the last track's bytes.
  Bytes out{'M', 'T', 'h', 'd'};
  PutU32(out, 6);
  PutU16(out, static_cast<uint32_t>(format));
  PutU16(out, static_cast<uint32_t>(tracks.size()));
  PutU16(out, division);
  for (const TrackBody& track : tracks) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutU32(out, static_cast<uint32_t>(track.bytes().size()));
    out.insert(out.end(), track.bytes().begin(), track.bytes().end());
  }
  return out;
}

}  // namespace kv::test
