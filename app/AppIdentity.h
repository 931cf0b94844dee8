#pragma once

#include <QString>

// Name, organisation, version and window icon of the application. The organisation and
// application names also locate the settings store.
inline QString appVersion()
{
    return QStringLiteral(KIRIMO_VERSION);
}

// Call right after the application object is constructed.
void applyApplicationIdentity();
