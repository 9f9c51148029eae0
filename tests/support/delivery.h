// Scripted answers for the fault tables: a reply handed over whole, in
// pieces, cut short, with bytes behind it, or followed by a reset; and what
// the server saw of the program afterwards.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scripted_server.h"

namespace testing_support {

// What the server does once its answer is out.
enum class Then {
    read_to_end,  // reads what the program sends until it closes
    close,        // closes at once
    reset,        // lets the program take the answer, then resets
};

struct Seen {
    Bytes request;
    Bytes after;                  // what the program sent after the answer
    bool ended_in_reset = false;  // the program's side did not close cleanly
};

// One row of a fault table: the answer a scripted server gives, and what the
// program must make of it.
struct FaultCase {
    std::string name;
    Bytes answer;
    std::vector<std::size_t> cuts;  // the answer goes out in pieces ending here
    Then then;
    std::string printed = {};  // what the program prints after its connecting line
    int status = 0;            // its exit status
    std::size_t arrived = 0;   // the file bytes the server got, for a program that sends one
};

// Reads a request of request_size, sends answer in pieces ending at cuts, then does then.
inline Script deliver(std::size_t request_size, Bytes answer, std::vector<std::size_t> cuts,
                      Then then, Seen& seen) {
    return [=, &seen](Connection& c) {
        seen.request = c.read_exact(request_size);
        c.send_split(answer, cuts);
        if (then == Then::read_to_end) {
            seen.after = c.read_to_end();
            seen.ended_in_reset = c.read_failed();
        } else if (then == Then::reset) {
            pause_briefly();
            c.reset();
        }
    };
}

// The first count bytes of an answer.
inline Bytes first_bytes(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

// An answer with more bytes behind it.
inline Bytes followed_by(Bytes bytes, std::string_view more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

}  // namespace testing_support
