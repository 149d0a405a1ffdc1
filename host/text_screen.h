// The text screen as a shell should see it when the program ends in text
// mode: each of the 25 rows a line, trailing blanks and trailing empty rows
// dropped, code page 866 turned into UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace pc {
class Vga;
}

namespace host {

// The UTF-8 text of one code page 866 character cell (0x00 as a blank; the
// control codes 0x01..0x1F and 0x7F as the symbols the VGA's font shows).
std::string cp866ToUtf8(uint8_t code);

std::string textScreenUtf8(const pc::Vga& vga);

}  // namespace host
