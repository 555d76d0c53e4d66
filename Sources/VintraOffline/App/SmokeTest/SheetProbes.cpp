#include "App/SmokeTest/UISmokeTest.h"

// Placeholders: find nothing yet.
bool UISmokeTest::verifyAndDismissSummaryAlert(const QString&) {
    return false;
}

bool UISmokeTest::releaseCaptcha(AppModel*) {
    return false;
}
