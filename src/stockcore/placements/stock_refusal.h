// stockcore/placements/stock_refusal.h
//
// A refusal of the stock register: what was refused, and the values its
// words need. It is worded once, at the reply edge (stock_failure_text in
// stock_reply.h), by `stock_refusal_text`; below that edge callers branch on
// the kind, never on words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace kx::stockcore {

enum class StockRefusalKind : std::uint8_t {
  NoSuchPlace,             // the code names no place of the warehouse map
  ProductNotFound,         // no product of the owner has the id
  NotEnoughFree,           // fewer units on hand than wanted are not placed elsewhere (`count`: those free)
  QtyNotPositive,          // a quantity below 1 where one is to be moved
  TooFewAtSource,          // the source place holds fewer units than wanted (`code`, `count`: those there)
  SkuRequired,             // a product without an SKU
  NameRequired,            // a product without a name
  SkuTaken,                // another product of the owner has the SKU (`code`)
  LocationNotFound,        // no location of the owner has the id
  ParentNotFound,          // no location of the owner has the parent id
  ParentLoop,              // the parent is the location itself or lies below it
  HasChildren,             // a location to delete still has sections or places below it
  HoldsGoods,              // a location to delete still holds products
  CodeTaken,               // another location of the owner has the code (`code`)
  ZeroChange,              // a change of the quantity by 0 units
  QtyOutOfRange,           // a quantity that enters lies outside `lowest`..`highest`
  ResultOutOfRange,        // a change would leave the quantity outside `lowest`..`highest`
  TextTooLong,             // the text of a field (`label`) is over its bound (`limit` bytes)
  QtyNegative,             // a scanned quantity below 0
  ScanIncomplete,          // a scan without a product code or without a place code
  NoPlaceWithCode,         // no location of the owner has the scanned code
  PlaceNotPickable,        // the scanned place is not one products are put at
  ProductNotFoundByCode,   // no active product of the owner has the scanned SKU or EAN
  LocationKindUnknown,     // a location of none of the known kinds
  LocationNameCodeNeeded,  // a location without a name or without a code
  WarehouseHasParent,      // a warehouse given a parent location
  MapExists,               // a starter layout for an owner who has a location already
  SyncInProgress,          // another synchronisation of the owner runs in this process
  MarketNotWired,          // no marketplace client was wired in for the operation
};

// What a refusal is about when it concerns one part of a larger request:
// the words then begin with it ("{code}: …" for a delivery line,
// "Oferta {id}: …" for an imported offer).
enum class StockRefusalSubject : std::uint8_t { None, Line, Offer };

struct StockRefusal {
  StockRefusalKind kind;
  // The code the words name (a place or an SKU), when the kind has one.
  std::string code;
  // The number of units the words name, when the kind has one.
  std::int64_t count = 0;
  // The bounds of a quantity, when the kind has them.
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
  // The field whose text is too long, and its bound in bytes.
  std::string label;
  std::size_t limit = 0;
  // The line's code or the offer's id the refusal concerns, if any.
  StockRefusalSubject subject_kind = StockRefusalSubject::None;
  std::string subject;

  static StockRefusal of(StockRefusalKind kind) { return StockRefusal{.kind = kind}; }
  static StockRefusal not_enough_free(std::int64_t free) {
    return StockRefusal{.kind = StockRefusalKind::NotEnoughFree, .count = free};
  }
  static StockRefusal too_few_at_source(std::string code, std::int64_t there) {
    return StockRefusal{.kind = StockRefusalKind::TooFewAtSource, .code = std::move(code), .count = there};
  }
  static StockRefusal sku_taken(std::string sku) {
    return StockRefusal{.kind = StockRefusalKind::SkuTaken, .code = std::move(sku)};
  }
  static StockRefusal code_taken(std::string code) {
    return StockRefusal{.kind = StockRefusalKind::CodeTaken, .code = std::move(code)};
  }
  // A bounded kind (QtyOutOfRange, ResultOutOfRange) with its bounds.
  static StockRefusal out_of_range(StockRefusalKind kind, std::int64_t lowest, std::int64_t highest) {
    return StockRefusal{.kind = kind, .lowest = lowest, .highest = highest};
  }
  static StockRefusal text_too_long(std::string_view label, std::size_t limit) {
    return StockRefusal{.kind = StockRefusalKind::TextTooLong, .label = std::string(label), .limit = limit};
  }
  // The same refusal, about the delivery line of `code` or the offer `id`.
  StockRefusal for_line(std::string code) && {
    return std::move(*this).about(StockRefusalSubject::Line, std::move(code));
  }
  StockRefusal for_offer(std::string id) && {
    return std::move(*this).about(StockRefusalSubject::Offer, std::move(id));
  }
  bool operator==(const StockRefusal&) const = default;

 private:
  StockRefusal about(StockRefusalSubject kind, std::string name) && {
    subject_kind = kind;
    subject = std::move(name);
    return std::move(*this);
  }
};

// The seller's words for the refusal itself, without its subject.
inline std::string stock_refusal_words(const StockRefusal& refusal) {
  const auto range = [&] {
    return std::to_string(refusal.lowest) + " do " + std::to_string(refusal.highest) + " szt.";
  };
  switch (refusal.kind) {
    case StockRefusalKind::NoSuchPlace: return "Nie znaleziono takiego miejsca na mapie magazynu";
    case StockRefusalKind::ProductNotFound: return "Nie znaleziono produktu";
    case StockRefusalKind::NotEnoughFree:
      return "Na stanie zostało " + std::to_string(refusal.count) + " szt. do rozmieszczenia";
    case StockRefusalKind::QtyNotPositive: return "Podaj ilość większą od zera";
    case StockRefusalKind::TooFewAtSource:
      return "W miejscu " + refusal.code + " leży tylko " + std::to_string(refusal.count) + " szt.";
    case StockRefusalKind::SkuRequired: return "SKU jest wymagane";
    case StockRefusalKind::NameRequired: return "Nazwa jest wymagana";
    case StockRefusalKind::SkuTaken: return "Produkt o SKU „" + refusal.code + "” już istnieje";
    case StockRefusalKind::CodeTaken: return "Kod " + refusal.code + " jest już używany";
    case StockRefusalKind::LocationNotFound: return "Nie znaleziono lokalizacji";
    case StockRefusalKind::ParentNotFound: return "Nie znaleziono lokalizacji nadrzędnej";
    case StockRefusalKind::ParentLoop: return "Lokalizacja nie może leżeć sama w sobie";
    case StockRefusalKind::HasChildren: return "Najpierw usuń podrzędne sekcje i miejsca";
    case StockRefusalKind::HoldsGoods: return "W tym miejscu leżą produkty — najpierw je przenieś";
    case StockRefusalKind::ZeroChange: return "Podaj wartość różną od zera";
    case StockRefusalKind::QtyOutOfRange: return "Ilość musi mieścić się w zakresie od " + range();
    case StockRefusalKind::ResultOutOfRange: return "Stan produktu po tej zmianie wyszedłby poza zakres od " + range();
    case StockRefusalKind::TextTooLong:
      return "Pole „" + refusal.label + "” jest za długie (najwyżej " + std::to_string(refusal.limit) + " bajtów)";
    case StockRefusalKind::QtyNegative: return "Ilość nie może być ujemna";
    case StockRefusalKind::ScanIncomplete: return "Zeskanuj produkt i miejsce";
    case StockRefusalKind::NoPlaceWithCode: return "Nie znaleziono miejsca o tym kodzie";
    case StockRefusalKind::PlaceNotPickable: return "Wybierz miejsce odkładcze oznaczone jako dostępne dla produktów";
    case StockRefusalKind::ProductNotFoundByCode: return "Nie znaleziono produktu o tym SKU/EAN";
    case StockRefusalKind::LocationKindUnknown: return "Nieprawidłowy typ lokalizacji";
    case StockRefusalKind::LocationNameCodeNeeded: return "Nazwa i kod lokalizacji są wymagane";
    case StockRefusalKind::WarehouseHasParent: return "Magazyn nie może mieć lokalizacji nadrzędnej";
    case StockRefusalKind::MapExists: return "Mapa magazynu już istnieje";
    case StockRefusalKind::SyncInProgress: return "Synchronizacja stanów już trwa";
    // The interface's code for a marketplace it cannot reach, as the
    // clients answer it.
    case StockRefusalKind::MarketNotWired: return "err_marketplace_unavailable";
  }
  return {};
}

// The seller's words for a refusal, after its subject when it has one.
inline std::string stock_refusal_text(const StockRefusal& refusal) {
  switch (refusal.subject_kind) {
    case StockRefusalSubject::None: break;
    case StockRefusalSubject::Line: return refusal.subject + ": " + stock_refusal_words(refusal);
    case StockRefusalSubject::Offer: return "Oferta " + refusal.subject + ": " + stock_refusal_words(refusal);
  }
  return stock_refusal_words(refusal);
}

}  // namespace kx::stockcore
