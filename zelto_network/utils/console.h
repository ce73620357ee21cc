#pragma once

#include <QString>

// The client's console notes: one line each, UTF-8, flushed at once so that the lines
// of a process that ends right after still show.
void printToConsole(const QString& line);
void printToStandardError(const QString& line);
