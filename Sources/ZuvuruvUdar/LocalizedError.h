#pragma once
// The base of the application's error types that describe themselves to the user.
//
// `errorDescription()` is what an alert, notice or error field shows: already redacted and rendered in
// the current interface language. `what()` carries only the fixed name of the error's kind, so that a log
// line made from it can never hold a message text with private content.
#include <QString>

#include <exception>

class LocalizedError : public std::exception {
  public:
    virtual QString errorDescription() const = 0;
};
