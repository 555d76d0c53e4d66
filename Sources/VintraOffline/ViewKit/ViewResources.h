#pragma once

#include <QString>

// The folder of the application's resources: "Resources" beside the executable, else (developer builds
// run from the build tree or by tests) the source tree's Resources folder.
QString viewResourcesDirectory();
