#pragma once

#include <QString>

// A text stored while the program ran (an error, a message, a step a service reported) as a view shows
// it: without model names, paths and private identifiers, re-rendered in the interface language with
// the values it was filled in with isolated as the lookup isolates them, and, under a right-to-left
// language, in a first-strong isolate of its own. A text or value left in a left-to-right language (an
// engine's or the system's own words) then keeps its order inside the right-to-left layout, its closing
// stop and bracketed figures included.
QString storedTextShown(const QString& stored);
