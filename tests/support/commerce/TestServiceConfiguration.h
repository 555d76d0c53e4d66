#pragma once
// The configuration of the stand-in: its origin as the API origin and the only download origin, the
// build's architecture, a built-in sign-in origin, a path prefix for licence requests and an Ed25519
// manifest key made for the test.
#include <QString>

#include "Services/TransportConfig.h"
#include "ZuvuruvUdar/ServiceConfiguration.h"

ServiceConfiguration testServiceConfiguration(const QString& origin);
// Writes "ServiceConfiguration.<environment>.json" into `directory` (created when missing).
void writeTestServiceConfiguration(const QString& directory, const QString& environment,
                                   const ServiceConfiguration& configuration);
// Trusting exactly the test authority, with time limits scaled by `timeScale`.
TransportConfig testTransport(double timeScale = 1.0);
