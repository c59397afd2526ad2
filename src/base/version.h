// The client's version: the one place it is written. Read by the window
// title, the version packet, demo headers and the update check.
#pragma once

// The client's version text, as servers and the update check know it.
constexpr const char* APP_VERSION = "v0.1.5";

// Part `index` (0 major, 1 minor, 2 revision) of APP_VERSION, "v<major>.<minor>.<revision>".
constexpr int app_version_part(int index) {
    const char* p = APP_VERSION + 1;
    for (int i = 0; i < index; i++) {
        while (*p && *p != '.') p++;
        if (*p) p++;
    }
    int value = 0;
    for (; *p >= '0' && *p <= '9'; p++) value = value * 10 + (*p - '0');
    return value;
}
