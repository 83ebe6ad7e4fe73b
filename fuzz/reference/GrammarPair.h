// The key layer's grammar and the grammar before it, fed the same calls side by
// side: after each call both must have made the same tokens, field by field,
// and say the same of what is pending, skipped and how long it waits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/keys/KeyGrammar.h"
#include "console/keys/Sequences.h"
#include "reference/KeyGrammarBefore.h"

namespace console::before {

struct Setup {
  Charset charset = Charset::kUtf8;
  std::array<char32_t, 128> high{};
  std::size_t maxSequence = 512;
};

// Every field of a token as text, so that the two grammars' tokens compare as strings.
template <typename T>
void describe(const T& t, std::string& out) {
  char head[96];
  const void* seq = t.sequence;
  std::snprintf(head, sizeof head, "k%d a%d c%x s%p f%d p", static_cast<int>(t.kind), t.alt ? 1 : 0,
                static_cast<unsigned>(t.ch), seq, t.final);
  out += head;
  out.append(t.params);
  out += " b";
  out.append(t.bytes);
  out += '\n';
}

class GrammarPair {
 public:
  explicit GrammarPair(const Setup& s)
      : now_(s.charset, s.high, s.maxSequence), before_(s.charset, s.high, s.maxSequence) {}

  // The bytes in one call, as a read hands them over.
  bool put(const std::uint8_t* bytes, std::size_t n) {
    now_.put(bytes, n, nowSink_);
    before_.put(bytes, n, beforeSink_);
    return same("put");
  }
  // Their pause has passed: the decoder resolves only what is pending.
  bool resolve() {
    if (!before_.pending()) return true;
    ++resolves;
    now_.resolve(nowSink_);
    before_.resolve(beforeSink_);
    return same("resolve");
  }
  bool bracketAlwaysStartsASequence() {
    now_.bracketAlwaysStartsASequence();
    before_.bracketAlwaysStartsASequence();
    return same("bracket");
  }

  const std::string& difference() const { return difference_; }
  std::size_t tokens = 0;
  std::size_t resolves = 0;

 private:
  struct NowSink : detail::TokenSink {
    void take(const detail::Token& t) override { describe(t, words); }
    std::string words;
  };
  struct BeforeSink : TokenSink {
    void take(const Token& t) override { describe(t, words); }
    std::string words;
  };

  bool same(const char* after) {
    const bool pending = before_.pending();
    const std::string now = state(now_.pending(), now_.skipping(), pending && now_.waitsLong());
    const std::string was = state(pending, before_.skipping(), pending && before_.waitsLong());
    if (nowSink_.words != beforeSink_.words || now != was) {
      difference_ = std::string("after ") + after + ":\n  now:    " + nowSink_.words + now +
                    "\n  before: " + beforeSink_.words + was;
      return false;
    }
    for (char c : nowSink_.words) tokens += c == '\n';
    nowSink_.words.clear();
    beforeSink_.words.clear();
    return true;
  }
  static std::string state(bool pending, bool skipping, bool waitsLong) {
    return std::string("pending ") + (pending ? "1" : "0") + " skipping " + (skipping ? "1" : "0") +
           " long " + (waitsLong ? "1" : "0");
  }

  detail::KeyGrammar now_;
  KeyGrammar before_;
  NowSink nowSink_;
  BeforeSink beforeSink_;
  std::string difference_;
};

}  // namespace console::before
