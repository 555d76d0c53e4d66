#pragma once
// A transport failure of another kind than CommerceError: what a transfer outside the service client
// (the model download's own ranged requests) may fail with. Its text is never shown; the user sees the
// generic network text.
#include <stdexcept>

class TransportFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
