#include "App/SmokeTest/UISmokeTest.h"

// Placeholder: renders nothing yet.
void UISmokeTest::snapshot(const QString&, const QString&) {}
