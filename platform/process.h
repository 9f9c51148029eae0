// How a process ends and prints, which differs by system.
#pragma once

#include <cstdio>

namespace platform {

// The first call of a program's main, before anything can print or open a
// file: descriptors 0, 1 and 2 are made sure of, so that no file or socket
// the program opens later takes their numbers, and a reader or peer that goes
// away gives a write error instead of ending the process. A standard
// descriptor that was closed is opened on the null device for reading only:
// output written there fails, as output to a closed descriptor does. False
// when not even that can be opened.
[[nodiscard]] bool start_process();

// The process's id.
unsigned long process_id();

// True where the process exit status holds a whole result code (a code of
// 5004 exits as 5004); false where a parent sees only its low 8 bits.
bool exit_status_holds_full_code();

// Makes every line printed on stream leave at once, also into a pipe or a
// file. Call before anything is printed.
void print_each_line_at_once(std::FILE* stream);

}  // namespace platform
