/*
 * Holds the single JSON instantiation of each record type the header declares extern.
 */
#include "dbpack/pack_records.h"

DV_JSON_INSTANTIATE(dv::dbpack::ServerInfo);
DV_JSON_INSTANTIATE(dv::dbpack::RestorePlan);
DV_JSON_INSTANTIATE(dv::dbpack::PackManifest);
DV_JSON_INSTANTIATE(dv::dbpack::PackOptions);
DV_JSON_INSTANTIATE(dv::dbpack::DatabaseDetails);
