// integrations/allegro/records_me.cpp
#include "integrations/allegro/records_me.h"

#include "support/json/record_read.h"

// Supplies the AllegroMe reader definitions that the header only declares extern.
KX_JSON_READERS(kx::allegro::AllegroMe);
