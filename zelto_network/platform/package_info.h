#pragma once

#include <QString>

// The application's version as the package carries it ("1.0.0").
QString packageVersion();
