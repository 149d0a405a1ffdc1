// The text screen as a shell should see it when the program ends in text
// mode: each of the 25 rows a line, trailing blanks and trailing empty rows
// dropped, code page 866 turned into UTF-8.
#pragma once

#include <string>

namespace pc {
class Vga;
}

namespace host {

std::string textScreenUtf8(const pc::Vga& vga);

}  // namespace host
