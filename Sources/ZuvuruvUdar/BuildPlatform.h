#pragma once
// The platform values this build reports to the web service and checks its configuration against: the
// operating system "linux" and the processor architecture the build was made for ("x86_64" or "arm64").
// Every place that sends or compares a platform or architecture value reads it here.
#include <QString>

#ifndef VINTRA_ARCH
#error "VINTRA_ARCH must name the build's architecture"
#endif

class BuildPlatform {
  public:
    BuildPlatform() = delete;

    static QString operatingSystem() { return QStringLiteral("linux"); }
    static QString architecture() { return QStringLiteral(VINTRA_ARCH); }
};
