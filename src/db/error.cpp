/*
 * Builds the displayed text of a database error: a Turkish prefix chosen by the kind, then the
 * detail. Timeout is a whole sentence and returns at once, without any detail.
 */
#include "db/error.h"

namespace dv::db {

std::string DbError::message() const {
  // Stays empty for a kind that no case covers, which would show the bare detail.
  const char* prefix = "";
  switch (kind_) {
    case DbErrorKind::Connection: prefix = "Bağlantı kurulamadı: "; break;
    case DbErrorKind::Query: prefix = "Sorgu çalıştırılamadı: "; break;
    case DbErrorKind::Authentication: prefix = "Kimlik doğrulama başarısız: "; break;
    case DbErrorKind::Timeout: return "Bağlantı zaman aşımına uğradı";
    case DbErrorKind::SshTunnel: prefix = "SSH tüneli kurulamadı: "; break;
    case DbErrorKind::ProxyTunnel: prefix = "Proxy tüneli kurulamadı: "; break;
    case DbErrorKind::Driver: prefix = "Sürücü hatası: "; break;
    case DbErrorKind::SessionNotFound: prefix = "Oturum bulunamadı: "; break;
    case DbErrorKind::Unknown: prefix = "Bilinmeyen hata: "; break;
  }
  std::string out(prefix);
  out += detail_;
  return out;
}

}  // namespace dv::db
