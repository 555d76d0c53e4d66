#pragma once

// Build constants of the application.
struct AppBuild {
    // The marketing version of this build, as the service and the diagnostics records see it.
    static constexpr const char* version = "0.6.3";
    // The folder under the user's data location (GenericDataLocation) that holds every data file; it does
    // not depend on any organisation name.
    static constexpr const char* dataDirectoryName = "VintraOffline";
    // The application's own name, shown untranslated (for example as the title of the error alert).
    static constexpr const char* applicationName = "VintraOffline";
    // The service name of every secret the application keeps in the keychain.
    static constexpr const char* keychainService = "com.vintra.offline.production";
};
