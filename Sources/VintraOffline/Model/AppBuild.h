#pragma once

// Build constants the application model needs.
struct AppBuild {
    // The folder under the user's data location (GenericDataLocation) that holds every data file; it does
    // not depend on any organisation name.
    static constexpr const char* dataDirectoryName = "VintraOffline";
    // The application's own name, shown untranslated (for example as the title of the error alert).
    static constexpr const char* applicationName = "VintraOffline";
};
