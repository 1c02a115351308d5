#pragma once

// What the program says about itself: its title, version, help file and the maker's web site.
// The web site is set when the program is configured (QMS_WEBSITE_NAME and QMS_WEBSITE_URL).

#include <QString>

inline const QString ProgramTitle = QStringLiteral("Quellmark Tellvane Pro for Modbus Devices");
inline const QString ProgramVersion = QStringLiteral(QMS_VERSION);
// The help file's name, without folder and extension.
inline const QString ProgramHelpFile = QStringLiteral("TVPRO_MB");
// Where the program keeps its settings below the current user's root key.
inline const QString RegistryBasePath = QStringLiteral("SOFTWARE\\QUELLMARK\\TVPRO\\TELLVANE");
inline const QString WebSiteName = QStringLiteral(QMS_WEBSITE_NAME);
inline const QString WebSiteUrl = QStringLiteral(QMS_WEBSITE_URL);
