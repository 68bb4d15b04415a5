// The package module as the command adapters see it: making a full backup
// package, reading one and restoring it onto a session, the checks before a
// restore, the server facts a package records, and the SQL Server backup
// files the target server can describe. Jobs start at once and report
// through job events; everything else answers a value or a Turkish error.
#pragma once

#include "dbpack/bak_inspect.h"
#include "dbpack/full_backup.h"
#include "dbpack/pack_load.h"
#include "dbpack/restore_job.h"
#include "dbpack/restore_preflight.h"
#include "dbpack/server_info.h"
