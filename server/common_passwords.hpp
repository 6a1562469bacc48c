// The list of the most common passwords (server/common-passwords.txt, built
// into the program): one a line, "#" lines are comments.
#pragma once

#include <string_view>

namespace corvalen::server::auth {
extern const std::string_view kCommonPasswords;
}
