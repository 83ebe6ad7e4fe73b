// The key decoder against the bytes real terminals sent for each key, captured
// by tools/capture-keys into tests/data/keys/<terminal>.tsv: each row's bytes
// must give the row's codes ("0 152" a two-step key, "97" one step, "-" none),
// fed whole and one byte at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys/KeyDecoder.h"
#include "console/posix/PosixConsole.h"

namespace console {
namespace {

struct Row {
  std::string key, bytes, expect;
};

struct Table {
  std::string name;
  DecoderConfig config;
  std::string reply;  // what the terminal answered to the mode requests
  std::vector<Row> rows;
  std::string term;  // TERM, where the terminal's kind matters to the decoder
};

// "1b5b41" or, as the header writes it, "1b 5b 41".
std::string fromHex(std::string_view text) {
  std::string digits;
  std::copy_if(text.begin(), text.end(), std::back_inserter(digits),
               [](char c) { return c != ' '; });
  std::string bytes;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

// Header lines "# name: value" of the ones the decoder needs.
void readHeader(Table& table, std::string_view line) {
  constexpr std::string_view kErase = "# erase byte (VERASE): ";
  constexpr std::string_view kReply = "# answer to the requests: ";
  constexpr std::string_view kTerm = "# TERM: ";
  if (line.starts_with(kTerm)) {
    table.term = line.substr(kTerm.size());
  } else if (line.substr(0, kErase.size()) == kErase) {
    table.config.verase =
        static_cast<std::uint8_t>(std::stoi(std::string(line.substr(kErase.size()))));
  } else if (line.substr(0, kReply.size()) == kReply && line.substr(kReply.size()) != "(none)") {
    table.reply = fromHex(line.substr(kReply.size()));
  }
}

Table readTable(const std::filesystem::path& path) {
  Table table{path.stem().string(), {}, {}, {}, {}};
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind('#', 0) == 0) {
      readHeader(table, line);
    } else if (line.rfind("key\t", 0) != 0) {
      std::vector<std::string> f = split(line);
      if (f.size() >= 3) table.rows.push_back({f[0], fromHex(f[1]), f[2]});
    }
  }
  // The tables were captured in a UTF-8 locale.
  table.config = decoderConfigFor("UTF-8", table.config.verase, table.term.c_str());
  return table;
}

std::vector<std::filesystem::path> tablePaths() {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(VELMORA_KEY_TABLES)) {
    if (entry.path().extension() == ".tsv") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

void feed(KeyDecoder& decoder, std::string_view bytes, Millis now) {
  decoder.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), now);
}

// The codes as the table writes them: "0 152 97"; "-" for none.
void take(KeyDecoder& decoder, Millis now, std::string& codes) {
  while (auto key = decoder.next(now)) {
    if (!codes.empty()) codes += ' ';
    codes += (key->twoStep ? "0 " : "") + std::to_string(key->code);
  }
}

// A fresh decoder that has had the terminal's answer to the mode requests, as at
// the program's start; then the bytes in pieces of `chunk` (0 = all at once) with
// no pause between them; then a pause long enough to resolve a lone ESC.
std::string decode(const Table& table, std::string_view bytes, std::size_t chunk) {
  KeyDecoder decoder(table.config);
  const Millis now = 1000;
  std::string codes;
  feed(decoder, table.reply, now - 500);
  take(decoder, now, codes);
  if (!codes.empty()) return "answer gave " + codes;
  if (chunk == 0) chunk = std::max<std::size_t>(bytes.size(), 1);
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    feed(decoder, bytes.substr(at, chunk), now);
    take(decoder, now, codes);
  }
  take(decoder, now + 1000, codes);
  return codes.empty() ? "-" : codes;
}

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes)
    out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
  return out;
}

class KeyCapture : public testing::TestWithParam<std::filesystem::path> {};

TEST_P(KeyCapture, EveryRowGivesItsCodesWholeAndByteByByte) {
  const Table table = readTable(GetParam());
  ASSERT_FALSE(table.rows.empty()) << GetParam();
  for (const Row& row : table.rows) {
    for (std::size_t chunk : {0, 1}) {
      const std::string got = decode(table, row.bytes, chunk);
      if (got != row.expect) {
        ADD_FAILURE() << table.name << ": " << row.key << " = " << hex(row.bytes)
                      << (chunk ? " byte by byte" : " whole") << ": got " << got << ", want "
                      << row.expect;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeyCapture, testing::ValuesIn(tablePaths()),
                         [](const auto& info) {
                           std::string name = info.param.stem().string();
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace console
