#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

// Whether a kept hot-update package can be handed to the installation's updater. Read when
// the package is kept, before anything is offered, so that the offer never leads to a start
// that is refused every time; the start reads both again through its holds.
namespace hot_update {

// Why the package at `package` cannot go to the updater of the install folder `install`:
// the updater is no program the client may start (DownloadedPrograms' gate, which also
// announces its first refusal), or the package would change what a hot update may not
// (hot_package::refusal). Empty when it can.
QCoro::Task<QString> refusal(QString package, QString install);

}  // namespace hot_update
