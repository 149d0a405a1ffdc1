// The text screen as a shell should see it when the program ends in text
// mode: each row that holds text a line, without its trailing blanks; empty
// rows dropped, as a log would show it; code page 866 turned into UTF-8.
#pragma once

#include <string>

namespace pc {
class Vga;
}

namespace host {

std::string textScreenUtf8(const pc::Vga& vga);

}  // namespace host
