// integrations/allegro/records_me.cpp
#include "integrations/allegro/records_me.h"

KX_JSON_READERS(kx::allegro::AllegroMe);
