#include "db/pool/blocking_pool.h"

namespace dv::db {

std::chrono::milliseconds pool_acquire_timeout(std::uint32_t timeout_s) {
  return std::chrono::seconds(std::max<std::uint32_t>(timeout_s, 3));
}

PoolSettings engine_pool_settings(std::uint32_t timeout_s) {
  PoolSettings s;
  s.max_size = 5;
  s.min_idle = 0;
  s.acquire_timeout = pool_acquire_timeout(timeout_s);
  s.idle_timeout = std::chrono::seconds(600);
  s.max_lifetime = std::chrono::seconds(1800);
  s.test_before_acquire = true;
  return s;
}

const char* pool_closed_text() { return "Bağlantı havuzu kapatıldı"; }
const char* pool_timeout_text() { return "Havuzda bağlantı beklenirken zaman aşımı"; }

}  // namespace dv::db
