// Build-host generator of the character tables compiled into ovra (cmake/text_tables.cmake).
//
//   text_tables OUTDIR EAST_ASIAN_WIDTH_TXT [single:NAME=ICONV | multi:NAME=ICONV | iso-2022-jp]...
//
// Runs on the machine that builds, also when the build cross-compiles, and asks that machine's own
// libraries, so that every build made there decodes and measures text exactly alike:
//   - the C library's iconv, byte sequence by byte sequence, for each WHATWG encoding NAME given,
//     single-byte or multi-byte, under its iconv name ICONV (OUTDIR/encoding-<NAME>.bin);
//   - utf8proc for character widths and simple case mappings, and the Unicode data file
//     EastAsianWidth.txt for the ambiguous-width class (OUTDIR/unicode-width.bin, unicode-case.bin).
// Every file is an array of little-endian 32-bit words; base/encoding.cpp and base/unicode.cpp
// read them and document the layouts. Any answer of iconv that the layouts cannot express stops
// the generator with an error rather than producing a table that decodes differently.
#include <iconv.h>
#include <utf8proc.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kInvalid = 0xFFFFFFFF;
constexpr uint32_t kMore = 0x80000000;      // | child node: the sequence needs another byte
constexpr uint32_t kSequence = 0x40000000;  // | word offset of a count-prefixed code point list
constexpr uint32_t kFourByte = 0x20000000;  // GB18030 four-byte form: two more bytes, see runs
// The sequence is read whole and then refused (iconv cannot write its character as UTF-8): the
// error is reported where the sequence ends, as iconv reports it.
constexpr uint32_t kInvalidAfter = 0x10000000;

constexpr uint32_t kSingleByte = 1, kTrie = 2, kIso2022Jp = 3;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "text_tables: %s\n", what.c_str());
  std::exit(1);
}

void Write(const std::string& path, const std::vector<uint32_t>& words) {
  std::string bytes;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((w >> (8 * i)) & 0xFF));
  }
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) Die("cannot write " + path);
}

std::vector<uint32_t> Utf8CodePoints(const char* p, const char* end) {
  std::vector<uint32_t> cps;
  while (p < end) {
    utf8proc_int32_t cp;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(p), end - p, &cp);
    if (n <= 0) Die("iconv produced invalid UTF-8");
    cps.push_back(static_cast<uint32_t>(cp));
    p += n;
  }
  return cps;
}

enum class Outcome { kOk, kIncomplete, kInvalid };

struct Probe {
  Outcome outcome;
  std::vector<uint32_t> cps;
  size_t consumed;  // bytes iconv took before it stopped
};

class Converter {
 public:
  explicit Converter(const char* name) : name_(name), cd_(iconv_open("UTF-8", name)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) Die(std::string("iconv does not know ") + name);
  }
  ~Converter() { iconv_close(cd_); }

  // Decodes `bytes` alone, from the initial state. A whole-input success, an incomplete input or
  // an invalid one at the very start are the only answers the tables can express.
  Probe Run(const std::string& bytes) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string in = bytes;
    char out[64];
    char* ip = in.data();
    size_t il = in.size();
    char* op = out;
    size_t ol = sizeof out;
    const size_t r = iconv(cd_, &ip, &il, &op, &ol);
    const int err = r == static_cast<size_t>(-1) ? errno : 0;
    const size_t consumed = in.size() - il;
    if (err == 0) {
      if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) Die("flush failed");
      return {Outcome::kOk, Utf8CodePoints(out, op), consumed};
    }
    if (err == EINVAL) return {Outcome::kIncomplete, Utf8CodePoints(out, op), consumed};
    if (err == EILSEQ) return {Outcome::kInvalid, Utf8CodePoints(out, op), consumed};
    Die(std::string(name_) + ": unexpected iconv error");
  }

 private:
  const char* name_;
  iconv_t cd_;
};

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

std::string Hex(const std::string& s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}

// One byte per character: the code point of every byte, kInvalid where the encoding has none.
// Windows code pages decode their unassigned bytes 0x80-0x9F as the C1 controls of the same value,
// as WHATWG's decoders do; iconv rejects them. A byte that yields more than one character is
// treated as undefined (the WHATWG single-byte decoders compose nothing).
void SingleByte(const std::string& outdir, const char* whatwg, const char* iconv_name) {
  Converter cd(iconv_name);
  const bool c1_fallback = std::string(whatwg).starts_with("windows-");
  std::vector<uint32_t> words{kSingleByte};
  for (int b = 0; b < 256; ++b) {
    const Probe p = cd.Run(Bytes({b}));
    uint32_t cp = kInvalid;
    if (p.outcome == Outcome::kOk && p.cps.size() == 1) cp = p.cps[0];
    if (cp == kInvalid && c1_fallback && b >= 0x80 && b <= 0x9F) cp = static_cast<uint32_t>(b);
    words.push_back(cp);
  }
  Write(outdir + "/encoding-" + whatwg + ".bin", words);
}

// A stateless multi-byte encoding as a trie of 256-entry nodes, node 0 the first byte. Each entry
// is a code point, kInvalid, kInvalidAfter, kMore | child, kSequence | offset or (GB18030)
// kFourByte. Layout:
// kTrie, node count, sequence words, run count, the nodes, the sequence words, then the runs of
// the four-byte form: (first linear index, first code point, length) each.
void MultiByte(const std::string& outdir, const char* whatwg, const char* iconv_name) {
  Converter cd(iconv_name);
  const bool gb18030 = std::string(iconv_name) == "GB18030";
  std::vector<std::vector<uint32_t>> nodes;
  std::vector<uint32_t> sequences;
  // Breadth first: each pending node is the prefix that leads to it.
  std::vector<std::string> prefixes{""};
  for (size_t n = 0; n < prefixes.size(); ++n) {
    const std::string prefix = prefixes[n];
    if (prefix.size() >= 3) Die(std::string(whatwg) + ": sequence longer than three bytes at " + Hex(prefix));
    std::vector<uint32_t> node(256, kInvalid);
    for (int b = 0; b < 256; ++b) {
      const std::string seq = prefix + static_cast<char>(b);
      const Probe p = cd.Run(seq);
      if (!p.cps.empty() && p.outcome != Outcome::kOk) Die(std::string(whatwg) + ": partial output at " + Hex(seq));
      if (p.outcome != Outcome::kOk && p.consumed != 0 &&
          !(p.outcome == Outcome::kInvalid && p.consumed == seq.size())) {
        Die(std::string(whatwg) + ": iconv stopped inside the sequence " + Hex(seq));
      }
      switch (p.outcome) {
        case Outcome::kInvalid:
          if (p.consumed == seq.size()) node[b] = kInvalidAfter;
          break;
        case Outcome::kIncomplete:
          if (gb18030 && seq.size() == 2 && b >= 0x30 && b <= 0x39) {
            node[b] = kFourByte;
          } else {
            node[b] = kMore | static_cast<uint32_t>(prefixes.size());
            prefixes.push_back(seq);
          }
          break;
        case Outcome::kOk:
          if (p.cps.size() == 1) {
            if (p.cps[0] >= 0x110000) Die("code point out of range");
            node[b] = p.cps[0];
          } else {
            node[b] = kSequence | static_cast<uint32_t>(sequences.size());
            sequences.push_back(static_cast<uint32_t>(p.cps.size()));
            sequences.insert(sequences.end(), p.cps.begin(), p.cps.end());
          }
          break;
      }
    }
    nodes.push_back(std::move(node));
  }

  std::vector<uint32_t> runs;
  if (gb18030) {
    // Four-byte form: b1 81-FE, b2 30-39, b3 81-FE, b4 30-39, numbered linearly. The decoder
    // reports an incomplete input when fewer than four bytes are left, and an invalid one for any
    // other byte in the third or fourth place; both are checked here on sample lead bytes.
    for (int b1 : {0x81, 0x84, 0x90, 0xE3, 0xFE}) {
      for (int b2 : {0x30, 0x39}) {
        for (int b3 = 0; b3 < 256; ++b3) {
          if (cd.Run(Bytes({b1, b2, b3})).outcome != Outcome::kIncomplete) {
            Die("gb18030: three bytes not incomplete at " + Hex(Bytes({b1, b2, b3})));
          }
          for (int b4 = 0; b4 < 256; ++b4) {
            if ((b3 >= 0x81 && b3 <= 0xFE) && (b4 >= 0x30 && b4 <= 0x39)) continue;
            const Probe p = cd.Run(Bytes({b1, b2, b3, b4}));
            if (p.outcome != Outcome::kInvalid || p.consumed != 0) {
              Die("gb18030: malformed four-byte form accepted at " + Hex(Bytes({b1, b2, b3, b4})));
            }
          }
        }
      }
    }
    uint32_t linear = 0;
    for (int b1 = 0x81; b1 <= 0xFE; ++b1) {
      for (int b2 = 0x30; b2 <= 0x39; ++b2) {
        for (int b3 = 0x81; b3 <= 0xFE; ++b3) {
          for (int b4 = 0x30; b4 <= 0x39; ++b4, ++linear) {
            const Probe p = cd.Run(Bytes({b1, b2, b3, b4}));
            if (p.outcome == Outcome::kInvalid && p.consumed == 0) continue;
            if (p.outcome != Outcome::kOk || p.cps.size() != 1) Die("gb18030: odd four-byte answer");
            const uint32_t cp = p.cps[0];
            const size_t n = runs.size();
            if (n >= 3 && runs[n - 3] + runs[n - 1] == linear && runs[n - 2] + runs[n - 1] == cp) {
              ++runs[n - 1];
            } else {
              runs.insert(runs.end(), {linear, cp, 1});
            }
          }
        }
      }
    }
  }

  std::vector<uint32_t> words{kTrie, static_cast<uint32_t>(nodes.size()), static_cast<uint32_t>(sequences.size()),
                              static_cast<uint32_t>(runs.size() / 3)};
  for (const auto& node : nodes) words.insert(words.end(), node.begin(), node.end());
  words.insert(words.end(), sequences.begin(), sequences.end());
  words.insert(words.end(), runs.begin(), runs.end());
  Write(outdir + "/encoding-" + whatwg + ".bin", words);
}

// ISO-2022-JP: the escape sequences and the rule that controls pass in every set are the
// decoder's code (base/encoding.cpp); the tables are the 94 bytes of JIS X 0201 Roman and the
// 94x94 cells of JIS X 0208, as iconv decodes them after ESC ( J and ESC $ B. ESC $ @ must
// decode exactly as ESC $ B. Layout: kIso2022Jp, 94 Roman words (bytes 21-7E), 94*94 words.
void Iso2022Jp(const std::string& outdir) {
  Converter cd("ISO-2022-JP");
  std::vector<uint32_t> words{kIso2022Jp};
  for (int b = 0x21; b <= 0x7E; ++b) {
    const Probe p = cd.Run("\x1B(J" + Bytes({b}));
    if (p.outcome != Outcome::kOk || p.cps.size() != 1) Die("iso-2022-jp: Roman byte not decoded");
    words.push_back(p.cps[0]);
  }
  for (int r = 0x21; r <= 0x7E; ++r) {
    for (int c = 0x21; c <= 0x7E; ++c) {
      const Probe p = cd.Run("\x1B$B" + Bytes({r, c}));
      const Probe old = cd.Run("\x1B$@" + Bytes({r, c}));
      if (p.outcome != old.outcome || p.cps != old.cps) Die("iso-2022-jp: ESC $ @ differs from ESC $ B");
      if (p.outcome == Outcome::kOk && p.cps.size() == 1) {
        words.push_back(p.cps[0]);
      } else if (p.outcome == Outcome::kInvalid && p.cps.empty() && p.consumed == 3) {
        words.push_back(kInvalid);
      } else {
        Die("iso-2022-jp: odd JIS X 0208 answer at " + Hex(Bytes({r, c})));
      }
    }
  }
  Write(outdir + "/encoding-iso-2022-jp.bin", words);
}

// Widths: runs of code points of one class, each word (first code point << 2 | class), class 0
// no column (non-printing, combining, unassigned), 1 one column, 2 two columns, 3 ambiguous East
// Asian width (one column, two in East Asian mode).
void Widths(const std::string& outdir, const std::string& east_asian_width_txt) {
  std::vector<bool> ambiguous(0x110000, false);
  std::ifstream in(east_asian_width_txt);
  if (!in) Die("cannot read " + east_asian_width_txt);
  size_t ambiguous_lines = 0;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    const size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    std::string cls = line.substr(semi + 1);
    cls.erase(0, cls.find_first_not_of(' '));
    cls.erase(cls.find_last_not_of(' ') + 1);
    if (cls != "A") continue;
    const std::string range = line.substr(0, semi);
    const size_t dots = range.find("..");
    const unsigned long lo = std::stoul(range.substr(0, dots), nullptr, 16);
    const unsigned long hi = dots == std::string::npos ? lo : std::stoul(range.substr(dots + 2), nullptr, 16);
    for (unsigned long c = lo; c <= hi && c < 0x110000; ++c) ambiguous[c] = true;
    ++ambiguous_lines;
  }
  if (ambiguous_lines == 0) Die(east_asian_width_txt + ": no ambiguous-width entries");
  std::vector<uint32_t> words;
  uint32_t last = 4;
  for (uint32_t c = 0; c < 0x110000; ++c) {
    uint32_t cls = 0;
    if (utf8proc_category(static_cast<utf8proc_int32_t>(c)) != UTF8PROC_CATEGORY_CN) {
      cls = static_cast<uint32_t>(utf8proc_charwidth(static_cast<utf8proc_int32_t>(c)));
      if (cls > 2) Die("width above 2");
      if (cls == 1 && ambiguous[c]) cls = 3;
    }
    if (cls != last) words.push_back(c << 2 | cls);
    last = cls;
  }
  Write(outdir + "/unicode-width.bin", words);
}

// Simple case mappings: lower-case count, (code point, lower case) pairs, upper-case count,
// (code point, upper case) pairs, each list sorted by code point and holding only changes.
void CaseMappings(const std::string& outdir) {
  std::vector<uint32_t> lower, upper;
  for (utf8proc_int32_t c = 0; c < 0x110000; ++c) {
    if (utf8proc_tolower(c) != c) lower.insert(lower.end(), {uint32_t(c), uint32_t(utf8proc_tolower(c))});
    if (utf8proc_toupper(c) != c) upper.insert(upper.end(), {uint32_t(c), uint32_t(utf8proc_toupper(c))});
  }
  std::vector<uint32_t> words{static_cast<uint32_t>(lower.size() / 2)};
  words.insert(words.end(), lower.begin(), lower.end());
  words.push_back(static_cast<uint32_t>(upper.size() / 2));
  words.insert(words.end(), upper.begin(), upper.end());
  Write(outdir + "/unicode-case.bin", words);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    Die("usage: text_tables OUTDIR EAST_ASIAN_WIDTH_TXT [single:NAME=ICONV | multi:NAME=ICONV | iso-2022-jp]...");
  const std::string outdir = argv[1];
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "iso-2022-jp") {
      Iso2022Jp(outdir);
      continue;
    }
    const size_t colon = arg.find(':'), eq = arg.find('=');
    if (colon == std::string::npos || eq == std::string::npos || eq < colon) Die("malformed argument " + arg);
    const std::string kind = arg.substr(0, colon), name = arg.substr(colon + 1, eq - colon - 1);
    const std::string iconv_name = arg.substr(eq + 1);
    if (kind == "single") {
      SingleByte(outdir, name.c_str(), iconv_name.c_str());
    } else if (kind == "multi") {
      MultiByte(outdir, name.c_str(), iconv_name.c_str());
    } else {
      Die("malformed argument " + arg);
    }
  }
  Widths(outdir, argv[2]);
  CaseMappings(outdir);
  return 0;
}
