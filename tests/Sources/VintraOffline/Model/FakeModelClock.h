#pragma once
// The hand-driven clock lives with the core module's tests, beside the clock; this name stays for the
// model's tests and for tests written against it.
#include "../../ZuvuruvUdar/FakeModelClock.h"
