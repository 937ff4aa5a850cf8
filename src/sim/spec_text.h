// Small pieces of the simulated drives' description syntax: splitting at a separator and
// bounded whole numbers.
#pragma once

#include <string>
#include <vector>

namespace huzo::sim {

// Splits text at each separator; "" gives one empty part.
std::vector<std::string> SplitText(const std::string& text, char separator);

// A whole number of digits only, at most limit (no sign, at most ten characters).
bool ParseDecimal(const std::string& text, long limit, long& value);
bool ParseHex(const std::string& text, long limit, long& value);

}  // namespace huzo::sim
