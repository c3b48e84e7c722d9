// The words of the stock register's refusals, as the interface receives
// them through the reply edge.
#include "stockcore/placements/stock_refusal.h"

#include <gtest/gtest.h>

#include "stockcore/placements/stock_reply.h"

namespace kx::stockcore {
namespace {

// Pins the Polish text of the register's refusals, word for word. Each row of the table pairs a
// refusal, built through its factory, with the sentence expected for it. The loop then asks for
// that sentence twice, once as plain text and once as the failure reply sent to the interface, so
// the two cannot drift apart. A change of wording has to be made in this table as well.
TEST(StockRefusal, IsWordedOnceAtTheReplyEdge) {
  // The refusal carries only its kind and the values to fill in; the text beside it is what those
  // must turn into.
  struct Case {
    StockRefusal refusal;
    const char* text;
  };
  // Plain kinds come from of(), while the other factories also carry a number, a code or a field
  // name. Numbers are printed without grouping, so 1'000'000'000 reads 1000000000, and a 0 is
  // printed like any other number. for_line puts the SKU and a colon before the sentence and
  // for_offer puts "Oferta 123: ", leaving the rest unchanged. The last row is a key and not a
  // sentence, the same one a quantity push reports for a platform without its client. A new kind
  // needs a row here, as the loop checks only what is listed.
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
      {StockRefusal::code_taken("H1-R07"), "Kod H1-R07 jest już używany"},
      {StockRefusal::of(StockRefusalKind::LocationNotFound), "Nie znaleziono lokalizacji"},
      {StockRefusal::of(StockRefusalKind::ParentNotFound), "Nie znaleziono lokalizacji nadrzędnej"},
      {StockRefusal::of(StockRefusalKind::ParentLoop), "Lokalizacja nie może leżeć sama w sobie"},
      {StockRefusal::of(StockRefusalKind::HasChildren), "Najpierw usuń podrzędne sekcje i miejsca"},
      {StockRefusal::of(StockRefusalKind::HoldsGoods), "W tym miejscu leżą produkty — najpierw je przenieś"},
      {StockRefusal::of(StockRefusalKind::ZeroChange), "Podaj wartość różną od zera"},
      {StockRefusal::out_of_range(StockRefusalKind::QtyOutOfRange, -1'000'000'000, 1'000'000'000),
       "Ilość musi mieścić się w zakresie od -1000000000 do 1000000000 szt."},
      {StockRefusal::out_of_range(StockRefusalKind::QtyOutOfRange, 0, 1'000'000'000),
       "Ilość musi mieścić się w zakresie od 0 do 1000000000 szt."},
      {StockRefusal::out_of_range(StockRefusalKind::ResultOutOfRange, -1'000'000'000, 1'000'000'000),
       "Stan produktu po tej zmianie wyszedłby poza zakres od -1000000000 do 1000000000 szt."},
      {StockRefusal::out_of_range(StockRefusalKind::QtyOutOfRange, -5, 5).for_line("KUBEK"),
       "KUBEK: Ilość musi mieścić się w zakresie od -5 do 5 szt."},
      {StockRefusal::out_of_range(StockRefusalKind::ResultOutOfRange, -5, 5).for_line("KUBEK"),
       "KUBEK: Stan produktu po tej zmianie wyszedłby poza zakres od -5 do 5 szt."},
      {StockRefusal::out_of_range(StockRefusalKind::QtyOutOfRange, -5, 5).for_offer("123"),
       "Oferta 123: Ilość musi mieścić się w zakresie od -5 do 5 szt."},
      {StockRefusal::text_too_long("Notatka", 4000), "Pole „Notatka” jest za długie (najwyżej 4000 bajtów)"},
      {StockRefusal::text_too_long("EAN", 256).for_offer("123"),
       "Oferta 123: Pole „EAN” jest za długie (najwyżej 256 bajtów)"},
      {StockRefusal::of(StockRefusalKind::QtyNegative), "Ilość nie może być ujemna"},
      {StockRefusal::of(StockRefusalKind::ScanIncomplete), "Zeskanuj produkt i miejsce"},
      {StockRefusal::of(StockRefusalKind::NoPlaceWithCode), "Nie znaleziono miejsca o tym kodzie"},
      {StockRefusal::of(StockRefusalKind::PlaceNotPickable),
       "Wybierz miejsce odkładcze oznaczone jako dostępne dla produktów"},
      {StockRefusal::of(StockRefusalKind::ProductNotFoundByCode), "Nie znaleziono produktu o tym SKU/EAN"},
      {StockRefusal::of(StockRefusalKind::LocationKindUnknown), "Nieprawidłowy typ lokalizacji"},
      {StockRefusal::of(StockRefusalKind::LocationNameCodeNeeded), "Nazwa i kod lokalizacji są wymagane"},
      {StockRefusal::of(StockRefusalKind::WarehouseHasParent), "Magazyn nie może mieć lokalizacji nadrzędnej"},
      {StockRefusal::of(StockRefusalKind::MapExists), "Mapa magazynu już istnieje"},
      {StockRefusal::of(StockRefusalKind::SyncInProgress), "Synchronizacja stanów już trwa"},
      {StockRefusal::of(StockRefusalKind::MarketNotWired), "err_marketplace_unavailable"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since every row fails on the same two source lines.
    SCOPED_TRACE(c.text);
    // EXPECT and not ASSERT, so one wrong sentence does not hide the rows after it.
    EXPECT_EQ(stock_refusal_text(c.refusal), c.text);
    EXPECT_EQ(stock_failure_reply(c.refusal), CommandReply::failure(c.text));
  }
}

}  // namespace
}  // namespace kx::stockcore
