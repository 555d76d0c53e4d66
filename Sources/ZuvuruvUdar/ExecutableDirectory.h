#pragma once
// The directory of the running executable, where the bundle's "Resources" and "Helpers" lie.
#include <QString>

// The application's directory once a QCoreApplication exists; before that (static set-up, tools without
// one) the directory of /proc/self/exe, so no Qt warning is printed and the answer is the same.
QString executableDirectory();
