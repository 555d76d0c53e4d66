#pragma once
// The inference runtime's requests over its HTTP client: what the model uses when its environment names
// no other. One client per address, kept for every request made through it.
#include <memory>

#include "Services/InferenceRequestsPort.h"

// Throws the client's AppError for an address that is not loopback HTTP.
std::shared_ptr<InferenceRequestsPort> openClientInferenceRequests(const QString& address);
