#pragma once

#include <QString>

// The one-time import of the per-user folder where earlier versions kept their files into
// the client's own folder. The earlier folder is one the user can change, so it is read as
// data only: nothing in it is deleted, run or loaded, no link in it is followed, and no
// path among its preferences is taken to delete anything later.
namespace earlier_folder_import {

// Written into the own folder once the import ran, whatever it found: it never runs again.
inline constexpr auto kRecordName = "earlier_folder_import.json";

// Imports `earlier` into `own` unless the record lies in `own` already: the preference
// values (text, true/false and whole numbers) the own store lacks, kept as stored (sealed
// ones stay sealed), but none of the storage migration's bookkeeping (the folders a later
// start deletes and the state that sends it there), and the storage node's repository
// (zeltoL2/.zeltoedge, with its configuration) copied by the tree walk, links left out, when the
// own folder has none. A preference file that cannot be read as a store, or a level of the earlier
// folder that is a link, imports nothing. The outcome as one note; empty when there was nothing to
// do (no earlier folder is named, or the import ran before).
QString run(const QString& earlier, const QString& own);

}  // namespace earlier_folder_import
