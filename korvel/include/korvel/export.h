#pragma once

// Symbols of libkorvel_asr are hidden by default; KORVEL_API marks the exported interface. Tests link
// the same objects statically, where the attribute changes nothing.
#if defined(__GNUC__) || defined(__clang__)
#define KORVEL_API __attribute__((visibility("default")))
#define KORVEL_HIDDEN __attribute__((visibility("hidden")))
#else
#define KORVEL_API
#define KORVEL_HIDDEN
#endif
