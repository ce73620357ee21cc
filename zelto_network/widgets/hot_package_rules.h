#pragma once

#include <QString>

// What a hot-update package may change in the installation. The updater unpacks it into the
// install folder with the client's rights and the package carries no signature, so what
// decides which code runs and which downloads are admitted stays out of its reach. Every other
// file of the installation may be replaced: the storage library, the Qt libraries and
// plug-ins, the scripts, the images, texts and server addresses of the assets.
namespace hot_package {

// Why the ZIP package at `zipPath` may not be unpacked into `installFolder`; empty when it
// may. Refused: an entry that leaves the folder or is packed as a link; a name Windows reads
// as another file (a device, an 8.3 short name such as "ZELTO_~1.EXE", a stream, a trailing
// point or blank); an entry of the list in hot_package_rules.cpp (the program, its manifest
// and ".local" redirection, the updater's folder, the package's own folder); an
// assets/configs/config.toml whose [Publishers] is not the installed one's.
QString refusal(const QString& zipPath, const QString& installFolder);

}  // namespace hot_package
