#pragma once
// The name under which the scripts find the game's XDK symbols beside its XBE.
#include <string>
#include <string_view>

namespace ormolt {

// "default.xbe" -> "default_xdk_symbols.json"; "a.b.xbe" -> "a.b_xdk_symbols.json".
std::string symbols_file_name(std::string_view xbe_name);

} // namespace ormolt
