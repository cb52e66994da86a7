// The error type of the core: a message meant for the operator or the log.
#pragma once

#include <stdexcept>
#include <string>

namespace qs {

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A text cannot be represented in the target code page, or bytes are not
// valid in the source code page.
class EncodingError : public Error {
  public:
    using Error::Error;
};

// A name from outside (case number, folder, page, archive entry) that would
// leave its folder.
class UnsafeNameError : public Error {
  public:
    using Error::Error;
};

}  // namespace qs
