#include "dump/dump_records.h"

DV_JSON_INSTANTIATE(dv::exchange::DumpOptions);
DV_JSON_INSTANTIATE(dv::exchange::DumpSelection);
