/*
 * Holds the recipe catalogue as one constant array and answers from it, either whole or as the key
 * of one kind. The array is indexed by the value of RecipeKind, so the position of an entry
 * carries meaning.
 */
#include "schema_core/trigger_recipes/recipe_catalog.h"

#include <array>

namespace dv::schema_core::trigger_recipes {

namespace {

constexpr std::string_view kOwnName = "Mevcut trigger'ları ezmez; kendi adıyla oluşturur.";

// The two flags are requires_columns, then destructive.
constexpr std::array<RecipeCatalogEntry, 8> kCatalog{{
    {"timestamps", "Oluşturan/değiştiren kullanıcı ve zaman", true, false, kOwnName},
    {"archive", "Silinenleri arşivle", true, false, "Arşiv tablosu oluşturur; AFTER DELETE ile kopyalar."},
    {"immutable", "Değiştirilemez/kilitli kayıt", true, false,
     "SIGNAL ile UPDATE/DELETE reddedilir; koşul sütunu seçilmelidir."},
    {"cross_validation", "Çapraz tablo doğrulama", false, false, kOwnName},
    {"derived_total", "Türetilmiş toplam/sayaç", true, false,
     "Alt tablo değişiminde üst tablo toplamı yeniden hesaplanır."},
    {"numbering", "Otomatik numara/kod", false, false, "Sayaç tablosu ile eşzamanlılık güvenli numara üretir."},
    {"outbox", "Outbox / değişiklik akışı", false, false,
     "Değişiklikleri JSON olay olarak outbox tablosuna yazar."},
    {"normalize", "Normalizasyon (e-posta/trim)", true, false, kOwnName},
}};

}  // namespace

// The span points at a constant with static lifetime, so callers may keep it.
std::span<const RecipeCatalogEntry> recipe_catalog() { return kCatalog; }

// The index is not range-checked: the kind must be one of the eight enumerators.
std::string_view catalogue_key(RecipeKind kind) { return kCatalog[static_cast<std::size_t>(kind)].key; }

}  // namespace dv::schema_core::trigger_recipes
