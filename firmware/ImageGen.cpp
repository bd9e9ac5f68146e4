// corvimagegen: builds the compiled-in firmware image from its description (HQx388.image) and
// writes it as a C++ source file for the updater.
//
//   corvimagegen <description> <output.cpp>
//
// The image is made deterministically: code-like words from a seeded generator, the texts of the
// description, constant tables, and fill that is tuned so that the packed text's length and
// signed-byte checksum are exactly the ones the description states. The application CRC (see
// ImageCrc.h) is stored at its address, computed with the interrupt vectors in place. The tool fails
// (exit status 1) when it cannot meet the stated length or checksum.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ImageCrc.h"

namespace {

constexpr uint32_t kFlashSize = 0x10000;
constexpr uint32_t kVectorBase = 0xFFE0;
constexpr int kVectorCount = 16;
constexpr uint32_t kStampSize = 8;   // build stamp bytes right after the identity in the top segment
constexpr uint32_t kTrimBytes = 8;   // fine-tuning fill at the end of the main segment
constexpr uint16_t kTrapWord = 0x3FFF;  // jmp $
constexpr int kTrapStep = 19;        // "FFFF" minus "3FFF" in the packed text's byte sum

struct Segment {
  uint32_t start;
  uint32_t size;
};

struct Description {
  std::string identity;
  int deviceType = -1;
  uint64_t seed = 0;
  std::vector<Segment> segments;
  uint32_t codeBytes = 0;
  std::vector<int> isrSlots;
  uint32_t length = 0;
  int64_t checksum = 0;
  std::vector<std::string> texts;
};

struct Failure {
  std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw Failure{message}; }

uint64_t ParseNumber(const std::string& text, const std::string& key) {
  try {
    size_t used = 0;
    const uint64_t value = std::stoull(text, &used, 0);
    if (used != text.size()) Fail("bad number '" + text + "' for " + key);
    return value;
  } catch (const std::exception&) {
    Fail("bad number '" + text + "' for " + key);
  }
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

Description ReadDescription(const char* path) {
  std::ifstream in(path);
  if (!in) Fail(std::string("cannot read ") + path);
  Description d;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string key;
    words >> key;
    std::string rest;
    std::getline(words, rest);
    const std::string value = Trim(rest.substr(0, key == "text" ? rest.size() : rest.find('#')));
    if (key.empty()) continue;
    if (key == "identity") {
      d.identity = value;
    } else if (key == "device-type") {
      d.deviceType = static_cast<int>(ParseNumber(value, key));
    } else if (key == "seed") {
      d.seed = ParseNumber(value, key);
    } else if (key == "segment") {
      std::istringstream parts(value);
      std::string start, size;
      parts >> start >> size;
      d.segments.push_back({static_cast<uint32_t>(ParseNumber(start, key)),
                            static_cast<uint32_t>(ParseNumber(size, key))});
    } else if (key == "code-bytes") {
      d.codeBytes = static_cast<uint32_t>(ParseNumber(value, key));
    } else if (key == "isr") {
      std::istringstream parts(value);
      std::string slot;
      while (parts >> slot) d.isrSlots.push_back(static_cast<int>(ParseNumber(slot, key)));
    } else if (key == "length") {
      d.length = static_cast<uint32_t>(ParseNumber(value, key));
    } else if (key == "checksum") {
      d.checksum = static_cast<int64_t>(ParseNumber(value, key));
    } else if (key == "text") {
      d.texts.push_back(value);
    } else {
      Fail("unknown key '" + key + "'");
    }
  }
  if (d.identity.empty() || d.deviceType < 0 || d.segments.size() != 3 || d.length == 0) {
    Fail("the description needs identity, device-type, three segments and length");
  }
  for (int slot : d.isrSlots) {
    if (slot < 0 || slot >= kVectorCount - 1) Fail("isr slot out of range");
  }
  return d;
}

// splitmix64: the same sequence on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(Next() % bound); }

 private:
  uint64_t state_;
};

class Flash {
 public:
  Flash() { bytes_.fill(0xFF); }
  uint8_t& operator[](uint32_t address) { return bytes_.at(address); }
  uint8_t operator[](uint32_t address) const { return bytes_.at(address); }
  void Word(uint32_t address, uint16_t value) {
    bytes_.at(address) = static_cast<uint8_t>(value & 0xFF);
    bytes_.at(address + 1) = static_cast<uint8_t>(value >> 8);
  }
  uint16_t Word(uint32_t address) const {
    return static_cast<uint16_t>(bytes_.at(address) | (bytes_.at(address + 1) << 8));
  }

 private:
  std::array<uint8_t, kFlashSize> bytes_;
};

// Emits code words that read like the sensor's MSP430 application: start-up, routines with
// prologue and epilogue, register and peripheral moves, arithmetic, short jumps and calls.
class CodeWriter {
 public:
  CodeWriter(Flash& flash, Random& random, uint32_t start) : flash_(flash), random_(random), pc_(start) {}

  uint32_t Pc() const { return pc_; }
  void Emit(uint16_t word) {
    flash_.Word(pc_, word);
    pc_ += 2;
  }

  void Routine(bool interrupt, const std::vector<uint32_t>& callable) {
    if (interrupt) {
      Emit(0x120F);  // push r15
      Emit(0x120E);  // push r14
    } else {
      Emit(0x120A);  // push r10
      Emit(0x120B);  // push r11
    }
    const uint32_t count = 6 + random_.Below(34);
    for (uint32_t i = 0; i < count; ++i) Instruction(callable);
    if (interrupt) {
      Emit(0x413E);  // pop r14
      Emit(0x413F);  // pop r15
      Emit(0x1300);  // reti
    } else {
      Emit(0x413B);  // pop r11
      Emit(0x413A);  // pop r10
      Emit(0x4130);  // ret
    }
  }

  // The main loop: calls routines round and round.
  void MainLoop(const std::vector<uint32_t>& callable) {
    const uint32_t loop = pc_;
    const uint32_t calls = 8 + random_.Below(8);
    for (uint32_t i = 0; i < calls && !callable.empty(); ++i) {
      Emit(0x12B0);
      Emit(static_cast<uint16_t>(callable[random_.Below(static_cast<uint32_t>(callable.size()))]));
      if (random_.Below(3) == 0) Emit(static_cast<uint16_t>(0x5310 | Reg()));  // inc rN
    }
    const int32_t offset = (static_cast<int32_t>(loop) - static_cast<int32_t>(pc_ + 2)) / 2;
    Emit(static_cast<uint16_t>(0x3C00 | (static_cast<uint32_t>(offset) & 0x3FF)));  // jmp loop
  }

 private:
  uint16_t Reg() { return static_cast<uint16_t>(4 + random_.Below(12)); }
  uint16_t Peripheral() { return static_cast<uint16_t>(0x0020 + random_.Below(0x60)); }
  uint16_t Ram() { return static_cast<uint16_t>(0x0200 + 2 * random_.Below(0x300)); }
  uint16_t Constant() {
    static const uint16_t kConstants[] = {0x0010, 0x0020, 0x0040, 0x0080, 0x00FF, 0x0100, 0x03E8,
                                          0x000A, 0x0064, 0x2710, 0x0D00, 0x0021, 0x0041, 0x0030};
    return random_.Below(3) == 0 ? Ram() : kConstants[random_.Below(sizeof kConstants / 2)];
  }

  void Instruction(const std::vector<uint32_t>& callable) {
    static const uint16_t kTwoOperand[] = {0x4000, 0x5000, 0x6000, 0x8000, 0x9000,
                                           0xB000, 0xC000, 0xD000, 0xE000, 0xF000};
    const uint16_t s = Reg();
    const uint16_t d = Reg();
    switch (random_.Below(14)) {
      case 0: Emit(static_cast<uint16_t>(0x4030 | d)); Emit(Constant()); break;        // mov #n, rd
      case 1: Emit(static_cast<uint16_t>(0x4000 | (s << 8) | d)); break;               // mov rs, rd
      case 2: Emit(static_cast<uint16_t>(kTwoOperand[random_.Below(10)] | (s << 8) | d)); break;
      case 3: Emit(static_cast<uint16_t>((random_.Below(2) ? 0x5310 : 0x8310) | d)); break;  // inc/dec
      case 4: Emit(static_cast<uint16_t>(0x4250 | d)); Emit(Peripheral()); break;      // mov.b &p, rd
      case 5: Emit(static_cast<uint16_t>(0x40C2 | (s << 8))); Emit(Peripheral()); break;  // mov.b rs, &p
      case 6: Emit(static_cast<uint16_t>(0x4030 | (s << 8) | d)); break;               // mov @rs+, rd
      case 7: Emit(static_cast<uint16_t>(0x4080 | (s << 8) | d)); Emit(static_cast<uint16_t>(2 * random_.Below(16))); break;
      case 8: {                                                                          // short jump
        const uint16_t condition = static_cast<uint16_t>(random_.Below(8) << 10);
        const int32_t offset = static_cast<int32_t>(random_.Below(12)) - 4;
        Emit(static_cast<uint16_t>(0x2000 | condition | (static_cast<uint32_t>(offset) & 0x3FF)));
        break;
      }
      case 9:
        if (!callable.empty()) {
          Emit(0x12B0);  // call #routine
          Emit(static_cast<uint16_t>(callable[random_.Below(static_cast<uint32_t>(callable.size()))]));
        } else {
          Emit(static_cast<uint16_t>(0x9300 | d));  // tst rd
        }
        break;
      case 10: {
        static const uint16_t kOne[] = {0x1000, 0x1080, 0x1100, 0x1180};  // rrc swpb rra sxt
        Emit(static_cast<uint16_t>(kOne[random_.Below(4)] | d));
        break;
      }
      case 11: Emit(0xB0F2); Emit(static_cast<uint16_t>(1u << random_.Below(8))); Emit(Peripheral()); break;
      case 12: Emit(static_cast<uint16_t>(0x9300 | d)); break;                           // tst rd
      default: Emit(static_cast<uint16_t>(0x4082 | (s << 8))); Emit(Ram()); break;     // mov rs, &ram
    }
  }

  Flash& flash_;
  Random& random_;
  uint32_t pc_;
};

uint32_t DigitValue(int digit) { return digit < 10 ? static_cast<uint32_t>('0' + digit) : static_cast<uint32_t>('A' + digit - 10); }

// Sum of the packed text's characters for one word ("%04X").
int64_t WordSum(uint16_t word) {
  int64_t sum = 0;
  for (int shift = 12; shift >= 0; shift -= 4) sum += DigitValue((word >> shift) & 0xF);
  return sum;
}

std::string Packed(const Flash& flash, const std::vector<Segment>& segments) {
  std::string text;
  char buffer[8];
  for (const Segment& segment : segments) {
    std::snprintf(buffer, sizeof buffer, "@%05X", segment.start);
    text += buffer;
    for (uint32_t a = segment.start; a < segment.start + segment.size; a += 2) {
      std::snprintf(buffer, sizeof buffer, "%04X", flash.Word(a));
      text += buffer;
    }
  }
  return text;
}

int64_t SignedSum(const std::string& text) {
  int64_t sum = 0;
  for (char c : text) sum += static_cast<int8_t>(c);
  return sum;
}

uint16_t Crc(const Flash& flash) {
  return imagecrc::Compute([&](uint32_t address) { return flash[address]; });
}

// Lowers the trim bytes' digits (all 'F' at first) so that the text's sum drops by `excess`.
bool TrimDigits(Flash& flash, uint32_t trimStart, int64_t excess) {
  for (uint32_t a = trimStart; a < trimStart + kTrimBytes && excess > 0; ++a) {
    for (int nibble = 1; nibble >= 0 && excess > 0; --nibble) {
      // From 'F' (70): 'A'..'E' lower by 1..5, '0'..'9' by 22..13.
      int64_t drop = excess >= 22 ? 22 : (excess >= 13 ? excess : std::min<int64_t>(excess, 5));
      const int digit = drop <= 5 ? 15 - static_cast<int>(drop) : 9 - static_cast<int>(drop - 13);
      const uint8_t mask = nibble == 1 ? 0x0F : 0xF0;
      flash[a] = static_cast<uint8_t>((flash[a] & mask) | (digit << (nibble * 4)));
      excess -= drop;
    }
  }
  return excess == 0;
}

struct Built {
  Flash flash;
  uint32_t vectors[kVectorCount];
};

Built Build(const Description& d) {
  Built built;
  Flash& flash = built.flash;
  Random random(d.seed);
  const Segment& main = d.segments[0];
  const Segment& upper = d.segments[1];
  const Segment& top = d.segments[2];
  const uint32_t mainEnd = main.start + main.size;
  if (main.start != 0x8000 || mainEnd > 0xFA00 || top.start + top.size != kVectorBase ||
      top.size < d.identity.size() + kStampSize + 2) {
    Fail("unexpected segment layout");
  }

  // Start-up: stack, watchdog off, call main, trap.
  CodeWriter code(flash, random, main.start);
  code.Emit(0x4031);
  code.Emit(0x0A00);
  code.Emit(0x40B2);
  code.Emit(0x5A80);
  code.Emit(0x0120);
  code.Emit(0x12B0);
  const uint32_t mainCall = code.Pc();
  code.Emit(0x0000);
  code.Emit(kTrapWord);
  const uint32_t defaultHandler = code.Pc();
  code.Emit(0x1300);  // reti

  std::vector<uint32_t> routines;
  std::vector<uint32_t> handlers;
  const uint32_t codeEnd = main.start + d.codeBytes;
  while (code.Pc() + 256 < codeEnd) {
    const bool interrupt = handlers.size() < d.isrSlots.size() && random.Below(4) == 0;
    const uint32_t at = code.Pc();
    code.Routine(interrupt, routines);
    (interrupt ? handlers : routines).push_back(at);
  }
  while (handlers.size() < d.isrSlots.size()) {
    handlers.push_back(code.Pc());
    code.Routine(true, routines);
  }
  const uint32_t mainRoutine = code.Pc();
  code.MainLoop(routines);
  flash.Word(mainCall, static_cast<uint16_t>(mainRoutine));

  // Texts, word-aligned and zero-terminated.
  uint32_t at = code.Pc();
  for (const std::string& text : d.texts) {
    for (char c : text) flash[at++] = static_cast<uint8_t>(c);
    flash[at++] = 0;
    if (at % 2 != 0) flash[at++] = 0;
  }
  const uint32_t fillStart = at;
  const uint32_t trimStart = mainEnd - kTrimBytes;
  if (fillStart >= trimStart) Fail("code and texts do not fit the main segment");

  // Upper segment: a 64-entry response curve and a table of sensor constants; the rest erased.
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t value = 400 + (i * i * 37) / 10 + i * 11;
    flash.Word(upper.start + 2 * i, static_cast<uint16_t>(value));
  }
  for (uint32_t i = 0; i < 32; ++i) flash.Word(upper.start + 128 + 2 * i, static_cast<uint16_t>(random.Next()));

  // Top segment: identity, build stamp, CRC.
  uint32_t stamp = top.start;
  for (char c : d.identity) flash[stamp++] = static_cast<uint8_t>(c);
  stamp += stamp % 2;
  std::vector<int> stampDigits(2 * kStampSize);
  for (int& digit : stampDigits) digit = static_cast<int>(random.Below(16));
  std::sort(stampDigits.begin(), stampDigits.end());
  auto placeStamp = [&]() {
    for (uint32_t i = 0; i < kStampSize; ++i) {
      flash[stamp + i] = static_cast<uint8_t>((stampDigits[2 * i] << 4) | stampDigits[2 * i + 1]);
    }
  };
  placeStamp();

  // Vectors: own routines for the listed slots, the shared handler elsewhere, reset to start-up.
  for (int slot = 0; slot < kVectorCount; ++slot) built.vectors[slot] = defaultHandler;
  for (size_t i = 0; i < d.isrSlots.size(); ++i) built.vectors[d.isrSlots[i]] = handlers[i];
  built.vectors[kVectorCount - 1] = main.start;
  for (int slot = 0; slot < kVectorCount; ++slot) {
    flash.Word(kVectorBase + 2 * slot, static_cast<uint16_t>(built.vectors[slot]));
  }

  // Fill: all erased, then as many traps as the checksum allows, then the trim digits. The CRC's
  // own digits count too: guess their sum, then reorder the stamp until the CRC matches the guess.
  const uint32_t fillWords = (trimStart - fillStart) / 2;
  for (int64_t spread = 0; spread < 60; ++spread) {
    for (int sign = 1; sign >= -1; sign -= 2) {
      if (spread == 0 && sign < 0) continue;
      const int64_t crcGuess = 232 + sign * spread;
      for (uint32_t a = fillStart; a < mainEnd; ++a) flash[a] = 0xFF;
      flash.Word(imagecrc::kCrcAddress, 0x0000);
      const int64_t base = SignedSum(Packed(flash, d.segments)) - WordSum(0x0000) + crcGuess;
      const int64_t excess = base - d.checksum;
      if (excess < 0) Fail("too much code for the checksum: lower code-bytes");
      const int64_t traps = excess / kTrapStep;
      if (traps > fillWords) Fail("too little code for the checksum: raise code-bytes");
      for (int64_t w = 0; w < traps; ++w) flash.Word(fillStart + 2 * static_cast<uint32_t>(w), kTrapWord);
      if (!TrimDigits(flash, trimStart, excess % kTrapStep)) continue;

      std::vector<int> digits = stampDigits;
      for (int attempt = 0; attempt < 20000; ++attempt) {
        for (uint32_t i = 0; i < kStampSize; ++i) {
          flash[stamp + i] = static_cast<uint8_t>((digits[2 * i] << 4) | digits[2 * i + 1]);
        }
        const uint16_t crc = Crc(flash);
        if (WordSum(crc) == crcGuess) {
          flash.Word(imagecrc::kCrcAddress, crc);
          return built;
        }
        if (!std::next_permutation(digits.begin(), digits.end())) break;
      }
    }
  }
  Fail("no fill meets the checksum");
}

void WriteSource(const char* path, const Description& d, const Built& built, const std::string& text,
                 int64_t checksum) {
  std::ostringstream out;
  out << "// Generated by corvimagegen from firmware/HQx388.image; do not edit.\n"
      << "#include \"bsl/BuiltinImage.h\"\n\n"
      << "namespace {\n"
      << "const char kText[] =\n";
  constexpr size_t kLine = 96;
  for (size_t i = 0; i < text.size(); i += kLine) {
    out << "    \"" << text.substr(i, kLine) << "\"" << (i + kLine >= text.size() ? ";\n" : "\n");
  }
  out << "}  // namespace\n\n"
      << "const CompiledImage kBuiltinImage = {\n"
      << "    \"" << d.identity << "\",\n"
      << "    " << d.deviceType << ",\n"
      << "    kText,\n"
      << "    " << text.size() << "u,\n"
      << "    " << checksum << ",\n"
      << "    {";
  char word[16];
  for (int i = 0; i < kVectorCount; ++i) {
    std::snprintf(word, sizeof word, "0x%04X", built.vectors[i]);
    out << word << (i + 1 < kVectorCount ? ", " : "");
  }
  out << "},\n};\n";

  const std::string content = out.str();
  std::ifstream existing(path, std::ios::binary);
  if (existing) {
    std::ostringstream old;
    old << existing.rdbuf();
    if (old.str() == content) return;  // unchanged: keep the time stamp, spare the rebuild
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file.good()) Fail(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: corvimagegen <description> <output.cpp>\n";
    return 2;
  }
  try {
    const Description d = ReadDescription(argv[1]);
    const auto built = std::make_unique<Built>(Build(d));
    const std::string text = Packed(built->flash, d.segments);
    const int64_t checksum = SignedSum(text);
    if (text.size() != d.length) {
      Fail("packed length " + std::to_string(text.size()) + " is not " + std::to_string(d.length));
    }
    if (checksum != d.checksum) Fail("checksum " + std::to_string(checksum) + " is not " + std::to_string(d.checksum));
    const auto read = [&](uint32_t address) { return built->flash[address]; };
    if (imagecrc::Compute(read) != imagecrc::Stored(read)) Fail("stored CRC does not match");
    WriteSource(argv[2], d, *built, text, checksum);
  } catch (const Failure& failure) {
    std::cerr << "corvimagegen: " << failure.message << "\n";
    return 1;
  }
  return 0;
}
