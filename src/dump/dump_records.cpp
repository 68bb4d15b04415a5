/*
 * The JSON code of both request records is instantiated here; the header declares it extern.
 */
#include "dump/dump_records.h"

DV_JSON_INSTANTIATE(dv::dump::DumpOptions);
DV_JSON_INSTANTIATE(dv::dump::DumpSelection);
