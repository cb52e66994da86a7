// Test hooks of the atomic file writer: a test can make the next writes fail
// at a chosen point, or stop as a crash would (the temporary file left behind,
// the target not yet replaced). Not for production code.
#pragma once

#include <stdexcept>
#include <string>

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

// Applies to every following write until reset to None; with `fileName`,
// only to writes of files of that name (e.g. "Context.dat"), so that a test
// can let a page file be written and fail the list that names it.
void setAtomicWriteFault(AtomicWriteFault fault, std::string fileName = {});

}  // namespace qs::testing
