// The backup module as the command adapters see it: the local backup job,
// which runs the chosen strategy for each database, and the checks that
// run before it starts. The strategies and their file formats stay inside.
#pragma once

#include "backup/backup_preflight.h"
#include "backup/local_backup_job.h"
