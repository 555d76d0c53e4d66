#pragma once
// One line of the service layer's console output ("[Login] ...", "[ErrorCatalogue] ...") on standard
// output, whole, under a process-wide lock. Callers pass only texts that hold nothing private.
#include <QString>

void writeConsoleLine(const QString& line);
