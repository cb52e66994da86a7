// Test hooks of the atomic file writer: a test can make the next writes fail
// at a chosen point, or stop as a crash would (the temporary file left behind,
// the target not yet replaced). Not for production code.
#pragma once

#include <stdexcept>

namespace qs::testing {

enum class AtomicWriteFault {
    None,
    FailWrite,          // writing the temporary file fails (as on a full disk)
    FailRename,         // the rename over the target fails
    CrashBeforeRename,  // the process "dies" after the temporary file is on disk
};

// Thrown instead of qs::Error for CrashBeforeRename, so that a test can tell
// the simulated crash from a reported failure. Nothing is cleaned up.
class SimulatedCrash : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Applies to every following write until reset to None.
void setAtomicWriteFault(AtomicWriteFault fault);

}  // namespace qs::testing
