// stockcore/placements/stock_refusal.h
//
// A refusal of the stock register: what was refused, and the values its
// words need. It is worded once, at the reply edge (stock_failure_text in
// stock_reply.h), by `stock_refusal_text`; below that edge callers branch on
// the kind, never on words.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kx::stockcore {

enum class StockRefusalKind : std::uint8_t {
  NoSuchPlace,       // the code names no place of the warehouse map
  ProductNotFound,   // no product of the owner has the id
  NotEnoughFree,     // fewer units on hand than wanted are not placed elsewhere (`count`: those free)
  QtyNotPositive,    // a quantity below 1 where one is to be moved
  TooFewAtSource,    // the source place holds fewer units than wanted (`code`, `count`: those there)
  SkuRequired,       // a product without an SKU
  NameRequired,      // a product without a name
  SkuTaken,          // another product of the owner has the SKU (`code`)
  LocationNotFound,  // no location of the owner has the id
  ParentNotFound,    // no location of the owner has the parent id
  ParentLoop,        // the parent is the location itself or lies below it
  HasChildren,       // a location to delete still has sections or places below it
  HoldsGoods,        // a location to delete still holds products
};

struct StockRefusal {
  StockRefusalKind kind;
  // The code the words name (a place or an SKU), when the kind has one.
  std::string code;
  // The number of units the words name, when the kind has one.
  std::int64_t count = 0;

  static StockRefusal of(StockRefusalKind kind) { return StockRefusal{kind, {}, 0}; }
  static StockRefusal not_enough_free(std::int64_t free) {
    return StockRefusal{StockRefusalKind::NotEnoughFree, {}, free};
  }
  static StockRefusal too_few_at_source(std::string code, std::int64_t there) {
    return StockRefusal{StockRefusalKind::TooFewAtSource, std::move(code), there};
  }
  static StockRefusal sku_taken(std::string sku) { return StockRefusal{StockRefusalKind::SkuTaken, std::move(sku), 0}; }
  bool operator==(const StockRefusal&) const = default;
};

// The seller's words for a refusal.
inline std::string stock_refusal_text(const StockRefusal& refusal) {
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
    case StockRefusalKind::LocationNotFound: return "Nie znaleziono lokalizacji";
    case StockRefusalKind::ParentNotFound: return "Nie znaleziono lokalizacji nadrzędnej";
    case StockRefusalKind::ParentLoop: return "Lokalizacja nie może leżeć sama w sobie";
    case StockRefusalKind::HasChildren: return "Najpierw usuń podrzędne sekcje i miejsca";
    case StockRefusalKind::HoldsGoods: return "W tym miejscu leżą produkty — najpierw je przenieś";
  }
  return {};
}

}  // namespace kx::stockcore
