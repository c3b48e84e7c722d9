// The words of the stock register's refusals, as the interface receives
// them through the reply edge.
#include "stockcore/placements/stock_refusal.h"

#include <gtest/gtest.h>

#include "stockcore/placements/stock_reply.h"

namespace kx::stockcore {
namespace {

TEST(StockRefusal, IsWordedOnceAtTheReplyEdge) {
  struct Case {
    StockRefusal refusal;
    const char* text;
  };
  const Case cases[] = {
      {StockRefusal::of(StockRefusalKind::NoSuchPlace), "Nie znaleziono takiego miejsca na mapie magazynu"},
      {StockRefusal::of(StockRefusalKind::ProductNotFound), "Nie znaleziono produktu"},
      {StockRefusal::not_enough_free(0), "Na stanie zostało 0 szt. do rozmieszczenia"},
      {StockRefusal::not_enough_free(17), "Na stanie zostało 17 szt. do rozmieszczenia"},
      {StockRefusal::of(StockRefusalKind::QtyNotPositive), "Podaj ilość większą od zera"},
      {StockRefusal::too_few_at_source("A-01", 3), "W miejscu A-01 leży tylko 3 szt."},
      {StockRefusal::of(StockRefusalKind::SkuRequired), "SKU jest wymagane"},
      {StockRefusal::of(StockRefusalKind::NameRequired), "Nazwa jest wymagana"},
      {StockRefusal::sku_taken("KUBEK"), "Produkt o SKU „KUBEK” już istnieje"},
      {StockRefusal::of(StockRefusalKind::LocationNotFound), "Nie znaleziono lokalizacji"},
      {StockRefusal::of(StockRefusalKind::ParentNotFound), "Nie znaleziono lokalizacji nadrzędnej"},
      {StockRefusal::of(StockRefusalKind::ParentLoop), "Lokalizacja nie może leżeć sama w sobie"},
      {StockRefusal::of(StockRefusalKind::HasChildren), "Najpierw usuń podrzędne sekcje i miejsca"},
      {StockRefusal::of(StockRefusalKind::HoldsGoods), "W tym miejscu leżą produkty — najpierw je przenieś"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(stock_refusal_text(c.refusal), c.text);
    EXPECT_EQ(stock_failure_reply(c.refusal), CommandReply::failure(c.text));
  }
}

}  // namespace
}  // namespace kx::stockcore
