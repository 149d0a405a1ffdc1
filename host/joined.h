// Messages put together from pieces. (Appending piece by piece also keeps
// GCC 12 from a false -Wrestrict alarm on "literal" + std::string.)
#pragma once

#include <string>
#include <string_view>

namespace host {

template <class... Parts>
std::string joined(const Parts&... parts) {
  std::string text;
  (text.append(std::string_view(parts)), ...);
  return text;
}

}  // namespace host
