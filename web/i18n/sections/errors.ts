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
    err_invoice_operation: "Nie udało się wykonać operacji na fakturze.",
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
    err_order_invalid_data:
      "Platforma zwróciła niekompletne dane zamówienia. Synchronizacja została zatrzymana bez pominięcia pozycji.",
    err_order_sync: "Nie udało się zsynchronizować zamówień. Spróbuj ponownie.",
    err_integration_operation: "Operacja integracji nie powiodła się. Spróbuj ponownie.",
    err_marketplace_authentication: "Połączenie z kontem marketplace wygasło. Połącz konto ponownie w Integracjach.",
    err_marketplace_permission:
      "Konto marketplace nie udzieliło uprawnień wymaganych do tej operacji. Połącz je ponownie w Integracjach.",
    err_marketplace_rate_limit: "Marketplace chwilowo ograniczył liczbę operacji. Odczekaj moment i spróbuj ponownie.",
    err_marketplace_validation:
      "Marketplace odrzucił dane. Otwórz edytor i sprawdź oznaczone pola oraz komunikaty walidacji.",
    err_marketplace_conflict:
      "Oferta jest właśnie zmieniana albo zmieniła się na marketplace. Pobierz jej aktualne dane i ponów edycję.",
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
    err_pickup_invalid_window:
      "Termin odbioru jest nieprawidłowy (data lub godziny). Wybierz jeden z proponowanych terminów.",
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
    err_return_reject_in_progress:
      "Odrzucenie tego zwrotu jest właśnie wysyłane. Poczekaj na wynik i nie klikaj ponownie.",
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
    err_offer_pause_unsupported_allegro:
      "Allegro nie pozwala wstrzymać tej oferty. Zakończ ofertę albo przywróć ją jako aktywną.",
    err_desktop_operation: "Operacja systemowa nie powiodła się. Spróbuj ponownie.",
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
    err_invoice_operation: "The invoice operation could not be completed.",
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
    err_marketplace_authentication: "The marketplace connection has expired. Reconnect the account in Integrations.",
    err_marketplace_permission:
      "The marketplace account has not granted the permission required for this operation. Reconnect it in Integrations.",
    err_marketplace_rate_limit: "The marketplace temporarily limited operations. Wait a moment and try again.",
    err_marketplace_validation:
      "The marketplace rejected the data. Open the editor and review highlighted fields and validation messages.",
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
    err_return_reject_in_progress:
      "The rejection of this return is being sent right now. Wait for the result and do not click again.",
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
    err_support_not_configured: "The help form is not configured. Please contact us by e-mail.",
    err_support_empty: "The message cannot be empty.",
    err_support_failed: "Could not send the request. Please try again later.",
    err_phone_international_required: "Phone number must include the country code and start with +, for example +48 600 700 800",
  },
} as const;
