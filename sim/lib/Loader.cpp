/*
 * A byte-at-a-time state machine for the sensor's loader. Feed routes each byte by state; while
 * connected, it gathers bytes in buffer_ until a carriage return, then Frame checks the frame,
 * records it in the journal, consults the fault plan and dispatches on the letter. W advances the
 * shared address_ and collects top-region bytes in top_, which only V writes to flash, after which
 * the loader turns off and onRestart runs. Each step that changes persisted state (state, address,
 * flash, counters) calls journal_.Changed().
 */
#include "Loader.h"

namespace corvsim {

namespace {

// The three replies: acknowledge, refuse, unknown, each ended by a carriage return.
const std::string kAck = "+\r";
const std::string kNak = "-\r";
const std::string kUnknown = "?\r";
// The number of bytes from the start of the vector segment to the end of flash; a top-region
// address a is held at top_[a - Flash::kVectorSegment].
constexpr uint32_t kTopSize = Flash::kSize - Flash::kVectorSegment;

}  // namespace

const char* LoaderStateName(LoaderState state) {
  switch (state) {
    case LoaderState::Off: return "off";
    case LoaderState::Waiting: return "waiting";
    case LoaderState::Connected: return "connected";
  }
  // Reached only for a value outside the three enumerators.
  return "off";
}

// The inverse of LoaderStateName; *state is left untouched when the text is not one of the three
// names.
bool ParseLoaderState(const std::string& text, LoaderState* state) {
  if (text == "off") *state = LoaderState::Off;
  else if (text == "waiting") *state = LoaderState::Waiting;
  else if (text == "connected") *state = LoaderState::Connected;
  else return false;
  return true;
}

Loader::Loader(Flash& flash, Journal& journal, FaultPlan& faults, const TimingConfig& timing)
    : flash_(flash), journal_(journal), faults_(faults), timing_(timing), top_(kTopSize, 0xFF) {}

void Loader::SetState(LoaderState state) {
  // Every state change discards a partial frame and its overflow mark, so bytes gathered before it
  // can never complete a frame afterwards.
  state_ = state;
  buffer_.clear();
  overflow_ = false;
}

void Loader::Start() {
  SetState(LoaderState::Waiting);
  // 0xFF is erased flash, so bits in the buffer are only ever cleared by later W blocks.
  top_.assign(kTopSize, 0xFF);
  ++journal_.loaderStarts;
  journal_.Changed();
}

void Loader::setTopBuffer(const std::vector<uint8_t>& bytes) {
  top_.assign(kTopSize, 0xFF);
  // A shorter input leaves the rest at 0xFF, and bytes past kTopSize are ignored.
  for (size_t i = 0; i < bytes.size() && i < kTopSize; ++i) top_[i] = bytes[i];
}

void Loader::Feed(uint8_t byte, Wire& wire) {
  switch (state_) {
    case LoaderState::Off:
      return;  // the application does not listen on the loader's line
    case LoaderState::Waiting:
      // While waiting, only CR and P get an answer; every other byte is dropped without being
      // buffered.
      if (byte == '\r') {
        wire.Send("$", 0);
      } else if (byte == 'P') {
        SetState(LoaderState::Connected);
        journal_.Command("bsl", "P");
        journal_.Changed();
        wire.Send("#", 0);
      }
      return;
    case LoaderState::Connected:
      break;
  }
  // The clock is read once per byte, and the stale check compares against the previous byte's time
  // before lastByte_ moves on.
  const auto at = now();
  ForgetStaleFrame(at);
  lastByte_ = at;
  // A line feed still refreshes lastByte_, so it keeps a partial frame from going stale.
  if (byte == '\n') return;  // a terminal's line feed is no part of a frame
  if (byte == '\r') {
    // A lone CR answers "?"; overflow_ is only set once the buffer is full, so an overflowed frame
    // always goes to Frame and gets "-".
    if (buffer_.empty() && !overflow_) {
      wire.Send(kUnknown, 0);
    } else {
      Frame(wire);
    }
    // The buffer is cleared after every CR, whatever the frame's outcome.
    buffer_.clear();
    overflow_ = false;
    return;
  }
  // P counts as a reconnect only as a frame's first byte; inside a frame it is ordinary data.
  if (buffer_.empty() && !overflow_ && byte == 'P') {
    journal_.Command("bsl", "P");
    wire.Send("#", 0);  // already connected: connecting again is harmless
    return;
  }
  // After kMaxFrame (600) characters, further bytes are discarded and the frame is marked as
  // overflowed rather than being cut short.
  if (buffer_.size() >= kMaxFrame) {
    overflow_ = true;
    return;
  }
  buffer_.push_back(static_cast<char>(byte));
}

void Loader::ForgetStaleFrame(std::chrono::steady_clock::time_point at) {
  // Nothing is pending on an empty buffer; a frame gap of zero or less keeps a frame until its CR.
  if ((buffer_.empty() && !overflow_) || timing_.frameGapMs <= 0) return;
  // Only a gap strictly longer than frameGapMs drops the frame: with 1000, a byte after 1000.5 ms
  // drops it. The drop goes to the journal, with no reply.
  if (at - lastByte_ <= std::chrono::duration<double, std::milli>(timing_.frameGapMs)) return;
  journal_.Command("bsl", "dropped " + Describe(buffer_));
  buffer_.clear();
  overflow_ = false;
}

std::string Loader::Describe(const std::string& text) {
  // Data frames are long: the journal keeps their letter, size and checksum.
  if (text.size() > 24) return text.substr(0, 1) + "[" + std::to_string(text.size() - 6) + "]" + text.substr(text.size() - 5);
  return text;
}

void Loader::Frame(Wire& wire) {
  // The count includes bad frames, so the numbers checked by RefusesFrame count every CR-ended
  // frame from 1.
  ++journal_.frames;
  uint64_t number = journal_.frames;
  LoaderFrame frame;
  // An overflowed frame is refused without being parsed.
  if (overflow_ || !ParseLoaderFrame(buffer_, &frame)) {
    ++journal_.badFrames;
    journal_.Command("bsl", "bad " + Describe(buffer_));
    wire.Send(kNak, 0);
    return;
  }
  journal_.Command("bsl", Describe(buffer_));
  // NoAnswer is checked first: the frame is already in the journal but gets no reply at all.
  if (faults_.Hits(FaultKind::NoAnswer, "bsl", buffer_)) return;
  if (faults_.Hits(FaultKind::ErrorAnswer, "bsl", buffer_) || faults_.RefusesFrame(number)) {
    ++journal_.refusedFrames;
    wire.Send(kNak, 0);
    return;
  }
  // Only a frame that passed the checksum and the fault plan reaches a command; a valid frame with
  // any other letter gets "?".
  switch (frame.letter) {
    case 'X': Erase(frame, wire); return;
    case '@': SetAddress(frame, wire); return;
    case 'W': Write(frame, wire); return;
    case 'V': Vectors(frame, wire); return;
    default: wire.Send(kUnknown, 0); return;
  }
}

void Loader::Erase(const LoaderFrame& frame, Wire& wire) {
  uint32_t address = 0;
  // The address must be exactly 4 or 5 hex digits.
  if ((frame.fields.size() != 4 && frame.fields.size() != 5) || !ParseHexField(frame.fields, &address)) {
    wire.Send(kNak, 0);
    return;
  }
  // The region is taken before erasing, so that onInfoErased can be called for info memory.
  Flash::Region region = Flash::RegionOf(address);
  if (!flash_.EraseSegment(address)) {
    wire.Send(kNak, 0);  // not erasable: the loader, the vectors, or no flash at all
    return;
  }
  ++journal_.segmentsErased;
  journal_.Changed();
  if (region == Flash::Region::Info && onInfoErased) onInfoErased();
  // The second argument of Send is the modelled device time for the answer in milliseconds, here
  // one segment erase.
  wire.Send(kAck, timing_.eraseMsPerSegment);
}

void Loader::SetAddress(const LoaderFrame& frame, Wire& wire) {
  uint32_t address = 0;
  if ((frame.fields.size() != 4 && frame.fields.size() != 5) || !ParseHexField(frame.fields, &address)) {
    wire.Send(kNak, 0);
    return;
  }
  // No range check is made here; Write checks each byte's region when it uses the address.
  address_ = address;
  journal_.Changed();
  wire.Send(kAck, 0);
}

void Loader::Write(const LoaderFrame& frame, Wire& wire) {
  const std::string& hex = frame.fields;
  // Each word is four hex digits; an empty block is refused.
  if (hex.empty() || hex.size() % 4 != 0) {
    wire.Send(kNak, 0);
    return;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 4) {
    uint32_t word = 0;
    if (!ParseHexField(hex.substr(i, 4), &word)) {
      wire.Send(kNak, 0);
      return;
    }
    // For example, "1234" gives the word 0x1234, stored as 0x34 then 0x12.
    bytes.push_back(static_cast<uint8_t>(word & 0xFF));  // the word's low byte goes first
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  // All or nothing: a block that touches anything it may not change is refused whole.
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Every byte's region is checked before anything is changed, so a refused block leaves flash
    // and top_ as they were.
    Flash::Region region = Flash::RegionOf(address_ + static_cast<uint32_t>(i));
    if (region != Flash::Region::Info && region != Flash::Region::Main && region != Flash::Region::Top) {
      wire.Send(kNak, 0);
      return;
    }
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint32_t a = address_ + static_cast<uint32_t>(i);
    if (Flash::RegionOf(a) == Flash::Region::Top) {
      // AND-ing works like programming flash, which only clears bits: 0xFF & 0x5A gives 0x5A, and
      // writing 0xA5 over that gives 0x00.
      top_[a - Flash::kVectorSegment] &= bytes[i];
    } else {
      flash_.Program(a, bytes[i]);
    }
  }
  // Consecutive W blocks continue where the last one ended.
  address_ += static_cast<uint32_t>(bytes.size());
  ++journal_.blocksWritten;
  journal_.Changed();
  // For example, a 64-byte block at 40 us per byte gives 2.56 ms.
  wire.Send(kAck, static_cast<double>(bytes.size()) * timing_.writeUsPerByte / 1000.0);
  int64_t cut = faults_.config().cutAfterBlocks;
  // A negative count disables the cut. The check runs only after a block was acknowledged, so the
  // block that reaches the count still gets "+", and the cut happens once.
  if (cut >= 0 && journal_.blocksWritten >= static_cast<uint64_t>(cut) && !journal_.linkCut) {
    journal_.linkCut = true;
    journal_.Fault("cut-link after " + std::to_string(journal_.blocksWritten) + " blocks");
  }
}

void Loader::Vectors(const LoaderFrame& frame, Wire& wire) {
  const std::string& hex = frame.fields;
  // Exactly 16 words of four hex digits.
  if (hex.size() != 64) {
    wire.Send(kNak, 0);
    return;
  }
  // All 16 words are parsed before flash is touched, so bad hex changes nothing.
  uint16_t vectors[16];
  for (int i = 0; i < 16; ++i) {
    uint32_t word = 0;
    if (!ParseHexField(hex.substr(static_cast<size_t>(i) * 4, 4), &word)) {
      wire.Send(kNak, 0);
      return;
    }
    vectors[i] = static_cast<uint16_t>(word);
  }
  // The whole top segment is erased and rewritten from top_; the vectors are programmed last over
  // 0xFFE0..0xFFFF.
  flash_.EraseTopSegment();
  for (uint32_t i = 0; i < kTopSize; ++i) flash_.Program(Flash::kVectorSegment + i, top_[i]);
  for (uint32_t i = 0; i < 16; ++i) {
    // Vector i goes to 0xFFE0 + 2i, low byte first: 0x1234 at i = 0 gives 0x34 at 0xFFE0 and 0x12
    // at 0xFFE1.
    flash_.Program(0xFFE0 + 2 * i, static_cast<uint8_t>(vectors[i] & 0xFF));
    flash_.Program(0xFFE0 + 2 * i + 1, static_cast<uint8_t>(vectors[i] >> 8));
  }
  ++journal_.vectorWrites;
  // The acknowledgement has no carriage return; then the sensor starts its application.
  wire.Send("+", timing_.eraseMsPerSegment + kTopSize * timing_.writeUsPerByte / 1000.0);
  // The loader turns off only after its reply is queued, and onRestart comes last, once the
  // loader's own state is reset.
  SetState(LoaderState::Off);
  top_.assign(kTopSize, 0xFF);
  ++journal_.restarts;
  journal_.Changed();
  if (onRestart) onRestart();
}

}  // namespace corvsim
