#pragma once
// What a finished diagnostics upload reports: the service's upload id, and how many files and bytes went.
#include <QString>

#include <cstdint>

struct DiagnosticReceipt {
    QString uploadID;
    std::int64_t files = 0;
    std::int64_t bytes = 0;

    bool operator==(const DiagnosticReceipt&) const = default;
};
