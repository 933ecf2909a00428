#pragma once
// The quoted form of a text, as error texts and printed records show it.
#include <string>
#include <string_view>

namespace appshell {

// A double quote, the text with \\ \" \t \r \n \0 escaped and every character that is not
// printable or that extends the previous one written as \u{hex}, and a double quote.
std::string debug_quoted(std::string_view text);

}  // namespace appshell
