// The POSIX console's reading of its terminal, apart from the back end so that
// it is tested on its own.
#pragma once

#include <cstdint>

#include "console/keys/KeyDecoder.h"

namespace console {

// The key decoder's configuration for a terminal whose charset
// nl_langinfo(CODESET) names, with LC_CTYPE already set to the user's locale,
// and whose kind TERM names (nullptr when unset).
DecoderConfig decoderConfigFor(const char* codeset, std::uint8_t verase, const char* term);

}  // namespace console
