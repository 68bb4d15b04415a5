/*
 * Compiles the JSON conversion of LocalBackupOptions declared extern in its header.
 */
#include "backup/backup_options.h"

DV_JSON_INSTANTIATE(dv::backup::LocalBackupOptions);
