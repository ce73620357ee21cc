#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include <qcoro/qcorotask.h>

// The client's own processes, known by the full path of their image whatever run started
// them (platform/own_processes.h): the programs it keeps in its per-machine folder and its
// install folder, and the VM manager's in the folder the VM manager's install record names.
// A process of the same name from any other folder is none of the client's: it is neither
// ended nor counted as running.
namespace own_images {

// The full paths of the client's own programs named `image` (letter case ignored):
// agent.exe and pellisk.exe in the work folder, controller.exe in either controller folder,
// zelto_network.exe in the install folder, kestrovan.exe and kestrovand.exe in the VM
// manager's folder. None for any other name.
QStringList pathsOf(const QString& image);

// The ids of the running processes of those paths, looked up in a worker.
QCoro::Task<std::vector<std::uint32_t>> running(QString image);

}  // namespace own_images
