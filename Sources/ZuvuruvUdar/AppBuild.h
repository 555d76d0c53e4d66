#pragma once

// Build constants of the application.
struct AppBuild {
    // The application's own name, shown untranslated (for example as the title of the error alert).
    static constexpr const char* name = "VintraOffline";
    // Distributed by direct download and updated through the update check, not through a store.
    static constexpr bool isAppStore = false;
    // The folder under the user's data location (GenericDataLocation) that holds every data file; it does
    // not depend on any organisation name.
    static constexpr const char* dataDirectoryName = "VintraOffline";
    // The service name of every secret the application keeps in the keychain.
    static constexpr const char* keychainService = "com.vintra.offline.production";
    // The running version, compared with the latest published release by the update check.
    static constexpr const char* version = "0.6.3";
    // Must equal the update configuration's bundle identifier and, when sent, the release record's.
    static constexpr const char* bundleIdentifier = "com.vintra.offline.desktop";
    // The product the update check asks about. It names the Linux build, so a release published for
    // another platform is never offered here.
    static constexpr const char* updateProduct = "vintra_offline_linux";
};
