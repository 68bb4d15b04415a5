// Compiles the reader and writer of a large record in one file only. Use
// DV_JSON_EXTERN(T) at global scope in T's header, after its declaration, and
// DV_JSON_INSTANTIATE(T) at global scope in T's source file.
#pragma once

#include "core/json/reader.h"
#include "core/json/writer.h"

#define DV_JSON_EXTERN(T)                                         \
  extern template void dv::json::read<T>(dv::json::Cursor&, T&); \
  extern template dv::json::Json dv::json::write<T>(const T&)

#define DV_JSON_INSTANTIATE(T)                             \
  template void dv::json::read<T>(dv::json::Cursor&, T&); \
  template dv::json::Json dv::json::write<T>(const T&)
