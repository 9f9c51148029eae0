// How a process ends and prints, which differs by system.
#pragma once

#include <cstdio>

namespace platform {

// True where the process exit status holds a whole result code (a code of
// 5004 exits as 5004); false where a parent sees only its low 8 bits.
bool exit_status_holds_full_code();

// Makes every line printed on stream leave at once, also into a pipe or a
// file. Call before anything is printed.
void print_each_line_at_once(std::FILE* stream);

}  // namespace platform
