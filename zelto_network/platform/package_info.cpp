#include "platform/package_info.h"

// The build passes the project version in; one number for the whole suite.
#ifndef ZELTO_PACKAGE_VERSION
#error "ZELTO_PACKAGE_VERSION must be defined by the build"
#endif

QString packageVersion() { return QStringLiteral(ZELTO_PACKAGE_VERSION); }
