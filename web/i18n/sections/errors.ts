// Texts of the prefix err_: the codes of the application's failure kinds and
// of the account server, which travel as "i18n:" + code.
export const errors = {
  pl: {
    err_server_generic: "Błąd serwera. Spróbuj ponownie za chwilę.",
    err_server_unavailable: "Brak połączenia z serwerem. Spróbuj ponownie za chwilę.",
    err_server_no_session: "Brak sesji. Zaloguj się ponownie.",
    err_server_unauthorized: "Sesja wygasła. Zaloguj się ponownie.",
    err_registration_token_missing: "Serwer nie zwrócił tokenu rejestracji.",
    err_offer_operation: "Nie udało się wykonać operacji na ofercie.",
    err_return_label_sender_address:
      "Brakuje adresu kupującego (nadawcy) albo jego ulica nie ma numeru budynku. Uzupełnij adres kupującego w oknie etykiety: ulicę z numerem, kod pocztowy i miasto.",
    err_return_label_receiver_address:
      "Ulica w adresie zwrotów nie ma numeru budynku. Wpisz ulicę z numerem albo podaj paczkomat odbiorczy.",
    err_offer_details_not_loaded:
      "Pełne dane tej oferty nie są jeszcze pobrane z platformy. Otwórz ofertę do edycji (to je pobierze) i spróbuj ponownie.",
    err_invoice_operation: "Nie udało się wykonać operacji na fakturze.",
    err_invoice_fa3_refused:
      "KSeF nie przyjąłby tej faktury: dokument FA(3) nie spełnia schematu. Sprawdź dane sprzedawcy, nabywcy i pozycji.",
    err_invoice_seller_nip_checksum: "NIP sprzedawcy ma błędną cyfrę kontrolną. Popraw go w profilu sprzedawcy.",
    err_invoice_fa3_seller_tax_id: "NIP sprzedawcy nie ma postaci, którą przyjmuje KSeF (10 cyfr). Popraw go w profilu sprzedawcy.",
    err_invoice_fa3_seller_name: "Nazwa sprzedawcy jest pusta albo dłuższa niż 512 znaków.",
    err_invoice_fa3_seller_address: "Adres sprzedawcy (ulica albo kod pocztowy z miejscowością) jest dłuższy niż 512 znaków.",
    err_invoice_fa3_seller_email:
      "Adres e-mail sprzedawcy nie ma poprawnej postaci (nazwa@domena, od 3 do 255 znaków). Popraw go albo usuń.",
    err_invoice_fa3_seller_phone: "Telefon sprzedawcy jest dłuższy niż 16 znaków. Wpisz go krócej (np. +48600700800) albo usuń.",
    err_invoice_fa3_seller_country: "Kraj sprzedawcy musi być dwuliterowym kodem kraju pisanym wielkimi literami (np. PL).",
    err_invoice_fa3_buyer_tax_id:
      "NIP albo numer VAT nabywcy nie ma postaci, którą przyjmuje KSeF (polski NIP: 10 cyfr; numer VAT UE: do 12 liter i cyfr bez kodu kraju).",
    err_invoice_fa3_buyer_name: "Nazwa nabywcy jest pusta albo dłuższa niż 512 znaków.",
    err_invoice_fa3_buyer_address: "Adres nabywcy (ulica albo kod pocztowy z miejscowością) jest dłuższy niż 512 znaków.",
    err_invoice_fa3_buyer_email: "Adres e-mail nabywcy nie ma poprawnej postaci (nazwa@domena, od 3 do 255 znaków). Popraw go albo usuń.",
    err_invoice_fa3_buyer_phone: "Telefon nabywcy jest dłuższy niż 16 znaków. Wpisz go krócej (np. +48600700800) albo usuń.",
    err_invoice_fa3_buyer_country: "Kraj nabywcy musi być dwuliterowym kodem kraju pisanym wielkimi literami (np. PL, DE).",
    err_invoice_fa3_line_name: "Nazwa towaru lub usługi w jednej z pozycji jest pusta albo dłuższa niż 512 znaków.",
    err_invoice_fa3_line_unit: "Jednostka miary w jednej z pozycji jest dłuższa niż 256 znaków.",
    err_invoice_fa3_line_quantity: "Ilość w jednej z pozycji ma więcej niż 6 miejsc po przecinku albo za dużo cyfr.",
    err_invoice_fa3_line_price:
      "Cena, rabat albo wartość w jednej z pozycji ma za dużo cyfr (cena do 8 miejsc po przecinku, wartość do 2).",
    err_invoice_fa3_line_tax_rate:
      "Stawka VAT w jednej z pozycji nie jest stawką, którą przyjmuje KSeF (np. 23, 8, 5, 0, zw, np — bez znaku %).",
    err_invoice_fa3_line_codes:
      "Kod w jednej z pozycji jest za długi: SKU, PKWiU, CN i PKOB mogą mieć do 50 znaków, EAN (GTIN) do 20, a GTU musi mieć postać GTU_01 do GTU_13.",
    err_invoice_fa3_line_currency_rate: "Kurs waluty ma więcej niż 6 miejsc po przecinku.",
    err_invoice_fa3_currency: "Waluta faktury nie jest kodem waluty, który przyjmuje KSeF (np. PLN, EUR).",
    err_invoice_fa3_dates:
      "Jedna z dat faktury (wystawienia, sprzedaży, okresu, zapłaty lub terminu płatności) jest poza zakresem, który przyjmuje KSeF. Sprawdź rok.",
    err_invoice_fa3_issue_place: "Miejsce wystawienia jest dłuższe niż 256 znaków.",
    err_invoice_fa3_number: "Numer faktury jest dłuższy niż 256 znaków.",
    err_invoice_fa3_payment_method: "Opis formy płatności jest dłuższy niż 256 znaków.",
    err_invoice_fa3_bank_account: "Numer rachunku bankowego musi mieć od 10 do 34 znaków (np. 26 cyfr polskiego rachunku, bez spacji).",
    err_invoice_fa3_bank_swift: "Kod SWIFT musi mieć 8 albo 11 wielkich liter i cyfr (np. BPKOPLPW).",
    err_invoice_fa3_correction:
      "Dane korekty (przyczyna albo dane faktury korygowanej) nie mają postaci, którą przyjmuje KSeF; przyczyna może mieć do 256 znaków.",
    err_invoice_fa3_exempt_reason: "Podstawa zwolnienia z VAT jest pusta albo dłuższa niż 256 znaków.",
    err_invoice_fa3_footer: "Stopka faktury jest dłuższa niż 3500 znaków.",
    err_invoice_fa3_additional_description: "Jeden z dodatkowych opisów faktury ma pusty albo za długi klucz lub wartość (do 256 znaków).",
    err_ksef_certificate_unreadable:
      "Nie można odczytać pliku certyfikatu KSeF. Sprawdź, czy plik nadal jest w tym miejscu, i wskaż go ponownie.",
    err_ksef_certificate_not_pem: "Plik certyfikatu nie zawiera poprawnego certyfikatu PEM. Wskaż plik .crt pobrany z KSeF.",
    err_ksef_key_unreadable: "Nie można odczytać pliku klucza prywatnego. Sprawdź, czy plik nadal jest w tym miejscu, i wskaż go ponownie.",
    err_ksef_key_not_pem:
      "Plik klucza prywatnego nie jest plikiem PEM. Wskaż plik klucza (.key lub .pem) zapisany przy tworzeniu wniosku o certyfikat.",
    err_ksef_certificate_not_x509: "Wskazany plik nie zawiera certyfikatu X.509. Wskaż plik .crt pobrany z KSeF.",
    err_ksef_certificate_not_valid_now:
      "Certyfikat KSeF nie jest obecnie ważny (wygasł albo jeszcze nie obowiązuje). Pobierz ważny certyfikat z KSeF.",
    err_ksef_certificate_key_type: "Obsługiwane są certyfikaty z kluczem RSA lub EC P-256. Ten certyfikat ma klucz innego rodzaju.",
    err_ksef_key_ec_unopened:
      "Nie można otworzyć klucza EC P-256: hasło jest inne niż przy zapisie klucza albo plik nie zawiera klucza P-256. Sprawdź hasło i typ certyfikatu.",
    err_ksef_key_not_paired: "Certyfikat i klucz prywatny nie tworzą pary. Wskaż klucz, z którym powstał wniosek o ten certyfikat.",
    err_ksef_key_unopened:
      "Nie można otworzyć klucza prywatnego: hasło jest inne niż przy zapisie klucza albo plik nie zawiera klucza RSA. Sprawdź hasło.",
    err_ksef_key_too_short: "Klucz RSA certyfikatu musi mieć co najmniej 2048 bitów. Wygeneruj nowy klucz i certyfikat.",
    err_ksef_certificate_public_key: "Certyfikat zawiera niepoprawny klucz publiczny RSA. Pobierz certyfikat z KSeF ponownie.",
    err_ksef_key_encryption:
      "Klucz prywatny jest zaszyfrowany metodą, której program nie obsługuje (obsługiwane: AES lub 3DES w PKCS#8). Zapisz go ponownie, np. poleceniem: openssl pkcs8 -topk8 -v2 aes-256-cbc -in stary.key -out nowy.key",
    err_return_operation: "Nie udało się wykonać operacji na zwrocie.",
    err_account_not_found: "Nie znaleziono konta.",
    err_google_login_timeout: "Logowanie Google trwało za długo i zostało przerwane. Spróbuj ponownie.",
    err_rate_too_many_attempts: "Za dużo prób. Spróbuj ponownie za chwilę.",
    err_rate_try_tomorrow: "Limit prób został wyczerpany. Spróbuj ponownie jutro.",
    err_rate_too_many_registrations: "Za dużo rejestracji z tego adresu. Spróbuj później.",
    err_rate_try_later: "Za dużo prób. Spróbuj ponownie później.",
    err_rate_refresh_session: "Za dużo odświeżeń sesji. Spróbuj ponownie za chwilę.",
    err_rate_session_action: "Za dużo operacji na sesji. Spróbuj ponownie za chwilę.",
    err_rate_integration_tokens: "Za dużo pobrań tokenów integracji. Spróbuj ponownie za chwilę.",
    err_rate_integration_mutation: "Za dużo zmian integracji. Spróbuj ponownie później.",
    err_rate_oauth_start: "Za dużo prób połączenia konta. Spróbuj ponownie później.",
    err_rate_email_codes: "Za dużo kodów e-mail. Spróbuj ponownie później.",
    err_rate_sms_codes: "Za dużo kodów SMS. Spróbuj ponownie później.",
    err_rate_sms_phone_codes: "Za dużo kodów SMS dla tego numeru. Spróbuj ponownie później.",
    err_backend_database: "Nie udało się zapisać danych lokalnych. Spróbuj ponownie.",
    err_sync_in_progress: "Trwa synchronizacja zamówień. Usuń dane, gdy się zakończy.",
    err_order_invalid_data: "Platforma zwróciła niekompletne dane zamówienia. Synchronizacja została zatrzymana bez pominięcia pozycji.",
    err_order_sync: "Nie udało się zsynchronizować zamówień. Spróbuj ponownie.",
    err_integration_operation: "Operacja integracji nie powiodła się. Spróbuj ponownie.",
    err_erli_key_missing: "Podaj klucz API Erli.",
    err_erli_key_refused:
      "Erli odrzuciło ten klucz API. Skopiuj cały klucz z panelu sprzedawcy Erli (Własna integracja po API) i wklej go ponownie.",
    err_shipx_token_missing: "Podaj token InPost ShipX.",
    err_shipx_token_refused:
      "InPost ShipX odrzucił ten token. Skopiuj cały token organizacji z Managera Paczek InPost (ustawienia konta → API ShipX) i wklej go ponownie.",
    err_marketplace_authentication: "Połączenie z kontem marketplace wygasło. Połącz konto ponownie w Integracjach.",
    err_marketplace_permission: "Konto marketplace nie udzieliło uprawnień wymaganych do tej operacji. Połącz je ponownie w Integracjach.",
    err_marketplace_rate_limit: "Marketplace chwilowo ograniczył liczbę operacji. Odczekaj moment i spróbuj ponownie.",
    err_marketplace_validation: "Marketplace odrzucił dane. Otwórz edytor i sprawdź oznaczone pola oraz komunikaty walidacji.",
    err_marketplace_conflict: "Oferta jest właśnie zmieniana albo zmieniła się na marketplace. Pobierz jej aktualne dane i ponów edycję.",
    err_marketplace_unavailable: "Nie udało się połączyć z marketplace. Sprawdź połączenie i spróbuj ponownie.",
    err_marketplace_token_unavailable:
      "Konto jest połączone, ale serwer nie wydał teraz tokenu dostępu. Zaloguj się ponownie lub spróbuj za chwilę.",
    err_shipment_operation: "Operacja na przesyłce nie powiodła się. Spróbuj ponownie.",
    err_pickup_operation: "Operacja odbioru przesyłek nie powiodła się. Spróbuj ponownie.",
    err_shipment_in_progress:
      "Przesyłka dla tego zamówienia jest właśnie tworzona. Poczekaj na wynik i nie klikaj ponownie — zobaczysz go w szczegółach zamówienia.",
    err_pickup_in_progress:
      "Odbiór tych przesyłek jest właśnie zamawiany. Poczekaj na wynik i nie klikaj ponownie — zamówienie pojawi się w historii odbiorów.",
    err_return_label_in_progress:
      "Etykieta zwrotna dla tego zwrotu jest właśnie tworzona. Poczekaj na wynik i nie klikaj ponownie — zobaczysz ją w szczegółach zwrotu.",
    err_shipment_unresolved_allegro:
      "Poprzednia próba mogła już utworzyć przesyłkę w Allegro, ale nie udało się tego potwierdzić. Sprawdź przesyłki zamówienia w Allegro. Kolejna próba lub synchronizacja najpierw zapyta Allegro i nie utworzy drugiej przesyłki.",
    err_shipment_unresolved_erli:
      "Poprzednia próba mogła już utworzyć paczkę w Erli, ale nie udało się tego potwierdzić. Sprawdź przesyłki zamówienia w Erli. Kolejna próba lub synchronizacja najpierw zapyta Erli i nie utworzy drugiej paczki.",
    err_shipment_unresolved_inpost_merchant:
      "Poprzednia próba mogła już utworzyć przesyłkę na platformie InPost, ale nie udało się tego potwierdzić. Sprawdź przesyłki zamówienia na platformie InPost. Kolejna próba lub synchronizacja najpierw zapyta platformę i nie utworzy drugiej przesyłki.",
    err_shipment_unresolved_shipx:
      "Poprzednia próba mogła już utworzyć przesyłkę w InPost ShipX, ale nie udało się tego potwierdzić. Sprawdź przesyłki w InPost ShipX. Kolejna próba lub synchronizacja najpierw zapyta ShipX i nie utworzy drugiej przesyłki.",
    err_pickup_unresolved_allegro:
      "Poprzednia próba mogła już zamówić odbiór tych przesyłek w Allegro, ale nie udało się tego potwierdzić. Sprawdź zamówione odbiory w Allegro. Kolejna próba najpierw zapyta Allegro i nie zamówi drugiego odbioru.",
    err_return_label_unresolved_shipx:
      "Poprzednia próba mogła już utworzyć etykietę zwrotną w InPost ShipX, ale nie udało się tego potwierdzić. Sprawdź przesyłki zwrotne w InPost ShipX. Kolejna próba najpierw zapyta ShipX i nie utworzy drugiej etykiety.",
    err_shipment_made_shipx:
      "Przesyłka została utworzona w InPost ShipX, ale nie udało się jej dokończyć (potwierdzenie lub etykieta). Utwórz ją ponownie — etykieta zostanie pobrana bez tworzenia nowej przesyłki.",
    err_return_label_made_shipx:
      "Przesyłka zwrotna została utworzona w InPost ShipX, ale nie udało się jeszcze zapisać jej etykiety. Utwórz etykietę ponownie — zostanie pobrana bez tworzenia nowej przesyłki.",
    err_erli_parcel_unfinished:
      "Paczka Erli dla tego zamówienia została utworzona, ale nie jest jeszcze zapisana w przesyłkach. Utwórz paczkę dla tego zamówienia ponownie (w razie potrzeby po sprawdzeniu klucza API Erli): zostanie zapisana ta sama paczka, nowa nie powstanie.",
    err_erli_parcel_label_not_saved:
      "Paczka Erli istnieje i jest zapisana w przesyłkach, ale nie udało się zapisać jej etykiety. Utwórz paczkę dla tego zamówienia ponownie, aby pobrać etykietę — nowa paczka nie powstanie.",
    err_shipment_order_mismatch:
      "Dane przesyłki nie zgadzają się z zamówieniem zapisanym w programie (numer zamówienia lub konto). Odśwież zamówienia i otwórz zamówienie ponownie.",
    err_shipment_label_unavailable_inpost_merchant:
      "Przesyłka została utworzona na platformie InPost i zapisana w programie, ale nie udało się pobrać jej etykiety. Utwórz przesyłkę dla tego zamówienia ponownie, aby pobrać etykietę — nowa przesyłka nie powstanie.",
    err_pickup_invalid_window: "Termin odbioru jest nieprawidłowy (data lub godziny). Wybierz jeden z proponowanych terminów.",
    err_pickup_shipment_unavailable:
      "Nie zamówiono kuriera: co najmniej jedna przesyłka nie należy do tego konta albo została anulowana. Odśwież listę przesyłek i wybierz je ponownie.",
    err_pickup_already_booked:
      "Dla tych przesyłek kurier jest już zamówiony na inny dzień lub w innych godzinach. Nic nowego nie zamówiono — termin znajdziesz w historii odbiorów.",
    err_pickup_partly_booked:
      "Wcześniejsze zamówienie kuriera objęło tylko część tych przesyłek i zostało zapisane w historii odbiorów. Dla pozostałych nic nie zamówiono — zamów je ponownie.",
    err_return_restock_quantity_out_of_range:
      "Ilość zwracanego towaru wychodzi poza dozwolony zakres stanu magazynowego (od -1000000000 do 1000000000 szt.).",
    err_claim_in_progress:
      "Wniosek o zwrot prowizji dla tego zwrotu jest właśnie składany. Poczekaj na wynik i nie klikaj ponownie — numery wniosków zobaczysz w szczegółach zwrotu.",
    err_claim_unresolved_allegro:
      "Poprzednia próba mogła już złożyć w Allegro wniosek o zwrot prowizji, ale nie udało się tego potwierdzić. Sprawdź wnioski o zwrot prowizji w Allegro. Kolejna próba najpierw zapyta Allegro i nie złoży drugiego wniosku.",
    err_return_reject_refunded:
      "Tego zwrotu nie można odrzucić: pieniądze zostały już zwrócone albo zwrot płatności został zlecony w Allegro.",
    err_return_reject_in_progress: "Odrzucenie tego zwrotu jest właśnie wysyłane. Poczekaj na wynik i nie klikaj ponownie.",
    err_return_refund_in_progress: "Zwrot pieniędzy dla tego zgłoszenia jest właśnie zlecany. Poczekaj na wynik i nie klikaj ponownie.",
    err_return_reject_unresolved_allegro:
      "Allegro nie potwierdziło, czy zwrot został odrzucony. Sprawdź zwrot w Allegro; kolejna próba najpierw zapyta Allegro i nie wyśle drugiego odrzucenia.",
    err_offer_create_unresolved_allegro:
      "Nie wiadomo jeszcze, czy Allegro utworzyło ofertę — sprawdzamy to. Sprawdź ofertę na Allegro; kolejna publikacja lub synchronizacja ofert sprawdzi ponownie i nie wystawi jej drugi raz.",
    err_offer_create_unresolved_inpost_merchant:
      "Nie wiadomo jeszcze, czy platforma InPost utworzyła ofertę — sprawdzamy to. Sprawdź ofertę na platformie InPost; kolejna publikacja lub synchronizacja ofert sprawdzi ponownie i nie wystawi jej drugi raz.",
    err_offer_create_ambiguous_allegro:
      "Allegro pokazuje kilka ofert z identyfikatorem tej oferty. Sprawdź je na Allegro (ich numery są w dzienniku programu) i zakończ zbędne; synchronizacja ofert doda je do listy.",
    err_offer_create_ambiguous_inpost_merchant:
      "Platforma InPost pokazuje kilka ofert z identyfikatorem tej oferty. Sprawdź je na platformie InPost (ich numery są w dzienniku programu); synchronizacja ofert doda je do listy.",
    err_offer_create_in_progress: "Ta oferta jest właśnie publikowana. Poczekaj na wynik i nie klikaj ponownie.",
    err_offer_pause_unsupported_allegro: "Allegro nie pozwala wstrzymać tej oferty. Zakończ ofertę albo przywróć ją jako aktywną.",
    err_desktop_operation: "Operacja systemowa nie powiodła się. Spróbuj ponownie.",
    err_print_no_printer:
      "Nie ma domyślnej drukarki. Wybierz drukarkę w Ustawieniach → Drukowanie albo ustaw drukarkę domyślną w systemie.",
    err_print_printer_refused:
      "Wybrana drukarka nie przyjęła wydruku (jest wyłączona, odłączona albo usunięta z systemu). Sprawdź ją albo wybierz inną w Ustawieniach → Drukowanie.",
    err_print_no_viewer:
      "Nie ma drukarki ani programu do plików PDF, więc dokumentu nie da się wydrukować ani otworzyć. Dodaj drukarkę w systemie albo zainstaluj przeglądarkę PDF.",
    err_print_file_missing: "Nie ma już tego pliku na dysku (został przeniesiony albo usunięty). Pobierz dokument ponownie.",
    err_file_missing: "Nie ma już tego pliku na dysku (został przeniesiony albo usunięty).",
    err_open_file_failed:
      "System nie ma programu, który otworzy ten plik (np. przeglądarki PDF). Zainstaluj taki program albo otwórz plik z jego folderu.",
    err_open_link_failed: "System nie ma ustawionej domyślnej przeglądarki internetowej, więc strona się nie otworzyła.",
    err_open_mail_failed: "System nie ma ustawionego programu pocztowego, więc wiadomość się nie otworzyła.",
    err_support_not_configured: "Formularz pomocy nie został skonfigurowany. Skontaktuj się z nami mailowo.",
    err_support_empty: "Treść zgłoszenia nie może być pusta.",
    err_support_failed: "Nie udało się wysłać zgłoszenia. Spróbuj ponownie później.",
    err_phone_international_required: "Telefon musi zawierać kierunkowy kraju i zaczynać się od +, np. +48 600 700 800",
  },
  en: {
    err_server_generic: "Server error. Please try again in a moment.",
    err_server_unavailable: "Can't reach the server. Please try again in a moment.",
    err_server_no_session: "No active session. Please sign in again.",
    err_server_unauthorized: "Your session has expired. Please sign in again.",
    err_registration_token_missing: "The server did not return a registration token.",
    err_offer_operation: "The offer operation could not be completed.",
    err_return_label_sender_address:
      "The buyer's (sender's) address is missing or its street has no building number. Complete the buyer's address in the label dialog: the street with the number, the post code and the city.",
    err_return_label_receiver_address:
      "The street of the return address has no building number. Enter the street with the number, or give a receiving parcel locker.",
    err_offer_details_not_loaded:
      "The offer's full data has not been fetched from the platform yet. Open the offer for editing (that fetches it) and try again.",
    err_invoice_operation: "The invoice operation could not be completed.",
    err_invoice_fa3_refused:
      "KSeF would not accept this invoice: its FA(3) document does not meet the schema. Check the seller, buyer and line details.",
    err_invoice_seller_nip_checksum: "The seller's NIP has a wrong check digit. Correct it in the seller profile.",
    err_invoice_fa3_seller_tax_id: "The seller's NIP is not in the form KSeF accepts (10 digits). Correct it in the seller profile.",
    err_invoice_fa3_seller_name: "The seller's name is empty or longer than 512 characters.",
    err_invoice_fa3_seller_address: "The seller's address (street, or post code with city) is longer than 512 characters.",
    err_invoice_fa3_seller_email: "The seller's e-mail is not a valid address (name@domain, 3 to 255 characters). Correct or remove it.",
    err_invoice_fa3_seller_phone: "The seller's phone is longer than 16 characters. Write it shorter (e.g. +48600700800) or remove it.",
    err_invoice_fa3_seller_country: "The seller's country must be a two-letter country code in capitals (e.g. PL).",
    err_invoice_fa3_buyer_tax_id:
      "The buyer's NIP or VAT number is not in the form KSeF accepts (Polish NIP: 10 digits; EU VAT number: up to 12 letters and digits without the country code).",
    err_invoice_fa3_buyer_name: "The buyer's name is empty or longer than 512 characters.",
    err_invoice_fa3_buyer_address: "The buyer's address (street, or post code with city) is longer than 512 characters.",
    err_invoice_fa3_buyer_email: "The buyer's e-mail is not a valid address (name@domain, 3 to 255 characters). Correct or remove it.",
    err_invoice_fa3_buyer_phone: "The buyer's phone is longer than 16 characters. Write it shorter (e.g. +48600700800) or remove it.",
    err_invoice_fa3_buyer_country: "The buyer's country must be a two-letter country code in capitals (e.g. PL, DE).",
    err_invoice_fa3_line_name: "The name of the goods or service in one of the lines is empty or longer than 512 characters.",
    err_invoice_fa3_line_unit: "The unit of measure in one of the lines is longer than 256 characters.",
    err_invoice_fa3_line_quantity: "The quantity in one of the lines has more than 6 decimal places or too many digits.",
    err_invoice_fa3_line_price:
      "A price, discount or amount in one of the lines has too many digits (a price up to 8 decimal places, an amount up to 2).",
    err_invoice_fa3_line_tax_rate:
      "The VAT rate in one of the lines is not a rate KSeF accepts (e.g. 23, 8, 5, 0, zw, np — without a % sign).",
    err_invoice_fa3_line_codes:
      "A code in one of the lines is too long: SKU, PKWiU, CN and PKOB up to 50 characters, EAN (GTIN) up to 20, and GTU must read GTU_01 to GTU_13.",
    err_invoice_fa3_line_currency_rate: "The exchange rate has more than 6 decimal places.",
    err_invoice_fa3_currency: "The invoice's currency is not a currency code KSeF accepts (e.g. PLN, EUR).",
    err_invoice_fa3_dates:
      "One of the invoice's dates (issue, sale, period, payment or due date) is outside the range KSeF accepts. Check the year.",
    err_invoice_fa3_issue_place: "The place of issue is longer than 256 characters.",
    err_invoice_fa3_number: "The invoice number is longer than 256 characters.",
    err_invoice_fa3_payment_method: "The payment method text is longer than 256 characters.",
    err_invoice_fa3_bank_account:
      "The bank account number must have 10 to 34 characters (e.g. the 26 digits of a Polish account, without spaces).",
    err_invoice_fa3_bank_swift: "The SWIFT code must have 8 or 11 capital letters and digits (e.g. BPKOPLPW).",
    err_invoice_fa3_correction:
      "The correction's details (the reason or the corrected invoice's data) are not in the form KSeF accepts; the reason may have up to 256 characters.",
    err_invoice_fa3_exempt_reason: "The VAT exemption basis is empty or longer than 256 characters.",
    err_invoice_fa3_footer: "The invoice footer is longer than 3500 characters.",
    err_invoice_fa3_additional_description:
      "One of the invoice's additional descriptions has an empty or too long key or value (up to 256 characters).",
    err_ksef_certificate_unreadable: "The KSeF certificate file cannot be read. Check that the file is still there and choose it again.",
    err_ksef_certificate_not_pem: "The certificate file holds no valid PEM certificate. Choose the .crt file downloaded from KSeF.",
    err_ksef_key_unreadable: "The private key file cannot be read. Check that the file is still there and choose it again.",
    err_ksef_key_not_pem:
      "The private key file is not a PEM file. Choose the key file (.key or .pem) saved when the certificate request was made.",
    err_ksef_certificate_not_x509: "The chosen file holds no X.509 certificate. Choose the .crt file downloaded from KSeF.",
    err_ksef_certificate_not_valid_now:
      "The KSeF certificate is not valid now (it has expired or is not valid yet). Download a valid certificate from KSeF.",
    err_ksef_certificate_key_type: "Certificates with an RSA or EC P-256 key are supported. This certificate has another kind of key.",
    err_ksef_key_ec_unopened:
      "The EC P-256 key cannot be opened: the password differs from the one the key was saved with, or the file holds no P-256 key. Check the password and the certificate type.",
    err_ksef_key_not_paired: "The certificate and the private key are not a pair. Choose the key the certificate request was made with.",
    err_ksef_key_unopened:
      "The private key cannot be opened: the password differs from the one the key was saved with, or the file holds no RSA key. Check the password.",
    err_ksef_key_too_short: "The certificate's RSA key must have at least 2048 bits. Generate a new key and certificate.",
    err_ksef_certificate_public_key: "The certificate holds an invalid RSA public key. Download the certificate from KSeF again.",
    err_ksef_key_encryption:
      "The private key is encrypted with a method the application does not support (supported: AES or 3DES in PKCS#8). Save it again, for example with: openssl pkcs8 -topk8 -v2 aes-256-cbc -in old.key -out new.key",
    err_return_operation: "The return operation could not be completed.",
    err_account_not_found: "Account not found.",
    err_google_login_timeout: "Google sign-in took too long and was cancelled. Please try again.",
    err_rate_too_many_attempts: "Too many attempts. Please try again in a moment.",
    err_rate_try_tomorrow: "Attempt limit reached. Please try again tomorrow.",
    err_rate_too_many_registrations: "Too many registrations from this address. Please try again later.",
    err_rate_try_later: "Too many attempts. Please try again later.",
    err_rate_refresh_session: "Too many session refreshes. Please try again in a moment.",
    err_rate_session_action: "Too many session actions. Please try again in a moment.",
    err_rate_integration_tokens: "Too many integration token requests. Please try again in a moment.",
    err_rate_integration_mutation: "Too many integration changes. Please try again later.",
    err_rate_oauth_start: "Too many account connection attempts. Please try again later.",
    err_rate_email_codes: "Too many email codes. Please try again later.",
    err_rate_sms_codes: "Too many SMS codes. Please try again later.",
    err_rate_sms_phone_codes: "Too many SMS codes for this phone number. Please try again later.",
    err_backend_database: "Local data could not be saved. Please try again.",
    err_sync_in_progress: "Orders are being synchronised. Remove the data once it has finished.",
    err_order_invalid_data: "The platform returned incomplete order data. Sync was stopped without skipping the order.",
    err_order_sync: "Orders could not be synchronized. Please try again.",
    err_integration_operation: "The integration operation failed. Please try again.",
    err_erli_key_missing: "Enter the Erli API key.",
    err_erli_key_refused:
      "Erli refused this API key. Copy the whole key from the Erli seller panel (own API integration) and paste it again.",
    err_shipx_token_missing: "Enter the InPost ShipX token.",
    err_shipx_token_refused:
      "InPost ShipX refused this token. Copy the whole organisation token from the InPost parcel manager (account settings → ShipX API) and paste it again.",
    err_marketplace_authentication: "The marketplace connection has expired. Reconnect the account in Integrations.",
    err_marketplace_permission:
      "The marketplace account has not granted the permission required for this operation. Reconnect it in Integrations.",
    err_marketplace_rate_limit: "The marketplace temporarily limited operations. Wait a moment and try again.",
    err_marketplace_validation: "The marketplace rejected the data. Open the editor and review highlighted fields and validation messages.",
    err_marketplace_conflict: "The offer is being changed or has changed on the marketplace. Reload it and repeat the edit.",
    err_marketplace_unavailable: "Could not connect to the marketplace. Check the connection and try again.",
    err_marketplace_token_unavailable:
      "The account is connected, but the server did not issue an access token just now. Sign in again or try again shortly.",
    err_shipment_operation: "The shipment operation failed. Please try again.",
    err_pickup_operation: "The pickup operation failed. Please try again.",
    err_shipment_in_progress:
      "A shipment for this order is being created right now. Wait for the result and do not click again — it will show in the order details.",
    err_pickup_in_progress:
      "A pickup for these shipments is being booked right now. Wait for the result and do not click again — it will show in the pickup history.",
    err_return_label_in_progress:
      "A return label for this return is being created right now. Wait for the result and do not click again — it will show in the return details.",
    err_shipment_unresolved_allegro:
      "An earlier attempt may already have created the shipment on Allegro, but this could not be confirmed. Check the order's shipments on Allegro. The next attempt or synchronisation asks Allegro first and never creates a second shipment.",
    err_shipment_unresolved_erli:
      "An earlier attempt may already have created the parcel on Erli, but this could not be confirmed. Check the order's shipments on Erli. The next attempt or synchronisation asks Erli first and never creates a second parcel.",
    err_shipment_unresolved_inpost_merchant:
      "An earlier attempt may already have created the shipment on the InPost platform, but this could not be confirmed. Check the order's shipments on the InPost platform. The next attempt or synchronisation asks the platform first and never creates a second shipment.",
    err_shipment_unresolved_shipx:
      "An earlier attempt may already have created the shipment in InPost ShipX, but this could not be confirmed. Check the shipments in InPost ShipX. The next attempt or synchronisation asks ShipX first and never creates a second shipment.",
    err_pickup_unresolved_allegro:
      "An earlier attempt may already have booked the pickup of these shipments on Allegro, but this could not be confirmed. Check the booked pickups on Allegro. The next attempt asks Allegro first and never books a second pickup.",
    err_return_label_unresolved_shipx:
      "An earlier attempt may already have created the return label in InPost ShipX, but this could not be confirmed. Check the return shipments in InPost ShipX. The next attempt asks ShipX first and never creates a second label.",
    err_shipment_made_shipx:
      "The shipment was created in InPost ShipX but could not be finished (confirmation or label). Create it again: its label will be fetched without creating a new shipment.",
    err_return_label_made_shipx:
      "The return shipment was created in InPost ShipX but its label could not be saved yet. Create the label again: it will be fetched without creating a new shipment.",
    err_erli_parcel_unfinished:
      "The Erli parcel for this order was created but is not recorded among the shipments yet. Create the parcel for this order again (after checking the Erli API key if needed): the same parcel will be recorded, no new one will be made.",
    err_erli_parcel_label_not_saved:
      "The Erli parcel exists and is recorded among the shipments, but its label could not be saved. Create the parcel for this order again to fetch its label; no second parcel will be made.",
    err_shipment_order_mismatch:
      "The shipment's details do not match the stored order (order number or account). Refresh the orders and open the order again.",
    err_shipment_label_unavailable_inpost_merchant:
      "The shipment was created on the InPost platform and saved, but its label could not be fetched. Create the shipment for this order again to fetch the label; no second shipment will be made.",
    err_pickup_invalid_window: "The pickup date or time window is not valid. Choose one of the proposed pickup times.",
    err_pickup_shipment_unavailable:
      "No courier was booked: at least one shipment does not belong to this account or has been cancelled. Refresh the shipment list and choose again.",
    err_pickup_already_booked:
      "A courier is already booked for these shipments on another day or in another time window. Nothing new was booked; the booked date is in the pickup history.",
    err_pickup_partly_booked:
      "An earlier courier booking covered only some of these shipments and has been saved to the pickup history. Nothing was booked for the rest; book them again.",
    err_return_restock_quantity_out_of_range:
      "The returned quantity is beyond the stock register's range (from -1000000000 to 1000000000 units).",
    err_claim_in_progress:
      "A commission refund claim for this return is being filed right now. Wait for the result and do not click again — the claim numbers will show in the return details.",
    err_claim_unresolved_allegro:
      "An earlier attempt may already have filed the commission refund claim on Allegro, but this could not be confirmed. Check the commission refund claims on Allegro. The next attempt asks Allegro first and never files a second claim.",
    err_return_reject_refunded:
      "This return cannot be rejected: the money has already been refunded or a refund has been submitted on Allegro.",
    err_return_reject_in_progress: "The rejection of this return is being sent right now. Wait for the result and do not click again.",
    err_return_refund_in_progress: "The refund of this return is being sent right now. Wait for the result and do not click again.",
    err_return_reject_unresolved_allegro:
      "Allegro did not confirm whether the return was rejected. Check the return on Allegro; the next attempt asks Allegro first and never sends a second rejection.",
    err_offer_create_unresolved_allegro:
      "It is not known yet whether Allegro created the offer; it is being checked. Check the offer on Allegro; the next push or offer synchronisation checks again and will not list it twice.",
    err_offer_create_unresolved_inpost_merchant:
      "It is not known yet whether the InPost platform created the offer; it is being checked. Check the offer on the InPost platform; the next push or offer synchronisation checks again and will not list it twice.",
    err_offer_create_ambiguous_allegro:
      "Allegro lists several offers with this offer's reference. Check them on Allegro (their numbers are in the program's log) and end the extra ones; an offer synchronisation brings them into the list.",
    err_offer_create_ambiguous_inpost_merchant:
      "The InPost platform lists several offers with this offer's reference. Check them on the InPost platform (their numbers are in the program's log); an offer synchronisation brings them into the list.",
    err_offer_create_in_progress: "This offer is being published right now. Wait for the result and do not click again.",
    err_offer_pause_unsupported_allegro: "Allegro cannot pause this offer. End the offer or make it active again.",
    err_desktop_operation: "The system operation failed. Please try again.",
    err_print_no_printer: "There is no default printer. Choose a printer in Settings → Printing or set a default printer in the system.",
    err_print_printer_refused:
      "The chosen printer did not accept the print (it is off, disconnected or removed from the system). Check it or choose another one in Settings → Printing.",
    err_print_no_viewer:
      "There is no printer and no PDF viewer, so the document can be neither printed nor opened. Add a printer in the system or install a PDF viewer.",
    err_print_file_missing: "The file is no longer on the disk (it was moved or removed). Fetch the document again.",
    err_file_missing: "The file is no longer on the disk (it was moved or removed).",
    err_open_file_failed:
      "The system has no program that opens this file (such as a PDF viewer). Install one or open the file from its folder.",
    err_open_link_failed: "The system has no default web browser set, so the page did not open.",
    err_open_mail_failed: "The system has no mail program set, so the message did not open.",
    err_support_not_configured: "The help form is not configured. Please contact us by e-mail.",
    err_support_empty: "The message cannot be empty.",
    err_support_failed: "Could not send the request. Please try again later.",
    err_phone_international_required: "Phone number must include the country code and start with +, for example +48 600 700 800",
  },
} as const;
