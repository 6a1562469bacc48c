// The program's one logger: a handful of lines to standard error, each prefixed
// with the local date and time ("2026/12/15 09:30:00 message").
#pragma once

#include <functional>
#include <string_view>

namespace corvalen::log {

void line(std::string_view message);

// Tests capture the lines; nullptr restores standard error.
void setSink(std::function<void(std::string_view)> sink);

}  // namespace corvalen::log
