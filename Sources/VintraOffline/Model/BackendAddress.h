#pragma once
// The inference runtime's address as the preferences hold it. The inference client is only ever built for
// a loopback HTTP address; the same test guards what is read, stored, written and handed to a job.
#include <QString>

bool isLoopbackBackendAddress(const QString& address);

// The text shown when the stored address is refused.
QString refusedBackendAddressMessage();
