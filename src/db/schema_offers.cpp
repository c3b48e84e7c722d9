// db/schema_offers.cpp
//
// The tables of the offers register.
#include "db/schema_tables.h"

namespace kx::schema::table {

// offers with their indexes.
const std::string_view kOffers = R"sql(
CREATE TABLE IF NOT EXISTS offers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    source_platform TEXT NOT NULL DEFAULT 'manual',
    account_name TEXT,
    external_offer_id TEXT,
    marketplace TEXT,
    title TEXT NOT NULL,
    sku TEXT NOT NULL,
    ean TEXT,
    status TEXT NOT NULL,
    sync_status TEXT NOT NULL DEFAULT 'LOCAL_ONLY',
    price_amount REAL NOT NULL,
    currency TEXT NOT NULL,
    available_quantity INTEGER NOT NULL,
    tax_rate TEXT NOT NULL,
    category TEXT,
    brand TEXT,
    condition_code TEXT NOT NULL,
    description TEXT,
    validation_issues TEXT NOT NULL DEFAULT '[]',
    revision INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    UNIQUE(owner, source_platform, account_name, external_offer_id)
);
CREATE INDEX IF NOT EXISTS idx_offers_owner_status ON offers(owner, status, sync_status, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_offers_owner_sku ON offers(owner, sku);
)sql";

// offer_image_cache: the pictures of order lines by offer (migration 9).
const std::string_view kOfferImageCache = R"sql(
CREATE TABLE IF NOT EXISTS offer_image_cache (
    owner TEXT NOT NULL,
    offer_id TEXT NOT NULL,
    image_url TEXT,
    fetched_at TEXT NOT NULL,
    PRIMARY KEY (owner, offer_id)
);
)sql";

// offer_pending_images and offer_category_map: offers copied between marketplaces (migration 16).
// The offer list's one pass reads the owner's offers from this index alone:
// their platform, account, status, currency, change time and stock value,
// without the wide rows (migration 23).
const std::string_view kOfferListIndex = R"sql(
CREATE INDEX IF NOT EXISTS idx_offers_owner_list ON offers(owner, source_platform, account_name, status, currency,
    updated_at, price_amount, available_quantity);
)sql";

// The offer list's figures kept as offers are written (migration 27): per
// owner, platform, account, listed status (ERROR for an offer whose sync
// status is ERROR, else its own), and currency, the number of offers, of
// those whose own status is ACTIVE, and their stock value (price times
// available quantity) in millionths, summed exactly. The page without a
// search reads these groups and the newest offers through the owner's
// index of change times, not every offer; a search narrows the offers its
// LIKE tests through a trigram index of the four searched texts.
const std::string_view kOfferListCounts = R"sql(
CREATE TABLE IF NOT EXISTS offer_list_counts (
    owner TEXT NOT NULL,
    source_platform TEXT NOT NULL,
    account_name TEXT,
    status TEXT NOT NULL,
    currency TEXT NOT NULL,
    n INTEGER NOT NULL,
    active_n INTEGER NOT NULL,
    stock_micros INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_offer_list_counts_group ON offer_list_counts(owner, source_platform, account_name,
    status, currency);
CREATE INDEX IF NOT EXISTS idx_offers_owner_updated ON offers(owner, updated_at, id);
DROP TABLE IF EXISTS offer_list_search;
CREATE VIRTUAL TABLE offer_list_search USING fts5(title, sku, ean, brand, content='', tokenize='trigram');
INSERT INTO offer_list_search (rowid, title, sku, ean, brand) SELECT id, title, sku, ean, brand FROM offers;
DROP TRIGGER IF EXISTS offer_list_search_insert;
DROP TRIGGER IF EXISTS offer_list_search_delete;
DROP TRIGGER IF EXISTS offer_list_search_update;
CREATE TRIGGER offer_list_search_insert AFTER INSERT ON offers BEGIN
    INSERT INTO offer_list_search (rowid, title, sku, ean, brand) VALUES (NEW.id, NEW.title, NEW.sku, NEW.ean, NEW.brand);
END;
CREATE TRIGGER offer_list_search_delete AFTER DELETE ON offers BEGIN
    INSERT INTO offer_list_search (offer_list_search, rowid, title, sku, ean, brand)
    VALUES ('delete', OLD.id, OLD.title, OLD.sku, OLD.ean, OLD.brand);
END;
CREATE TRIGGER offer_list_search_update AFTER UPDATE OF id, title, sku, ean, brand ON offers BEGIN
    INSERT INTO offer_list_search (offer_list_search, rowid, title, sku, ean, brand)
    VALUES ('delete', OLD.id, OLD.title, OLD.sku, OLD.ean, OLD.brand);
    INSERT INTO offer_list_search (rowid, title, sku, ean, brand) VALUES (NEW.id, NEW.title, NEW.sku, NEW.ean, NEW.brand);
END;
DELETE FROM offer_list_counts;
INSERT INTO offer_list_counts (owner, source_platform, account_name, status, currency, n, active_n, stock_micros)
SELECT owner, source_platform, account_name, CASE WHEN sync_status = 'ERROR' THEN 'ERROR' ELSE status END, currency,
    COUNT(*), SUM(status = 'ACTIVE'),
    SUM(CASE WHEN status = 'ACTIVE' THEN CAST(round(price_amount * available_quantity * 1000000) AS INTEGER) ELSE 0 END)
FROM offers GROUP BY 1, 2, 3, 4, 5;
DROP TRIGGER IF EXISTS offer_list_counts_insert;
DROP TRIGGER IF EXISTS offer_list_counts_delete;
DROP TRIGGER IF EXISTS offer_list_counts_update;
CREATE TRIGGER offer_list_counts_insert AFTER INSERT ON offers BEGIN
    INSERT INTO offer_list_counts (owner, source_platform, account_name, status, currency, n, active_n, stock_micros)
    SELECT NEW.owner, NEW.source_platform, NEW.account_name,
        CASE WHEN NEW.sync_status = 'ERROR' THEN 'ERROR' ELSE NEW.status END, NEW.currency, 0, 0, 0
    WHERE NOT EXISTS (SELECT 1 FROM offer_list_counts WHERE owner = NEW.owner AND source_platform = NEW.source_platform
        AND account_name IS NEW.account_name AND currency = NEW.currency
        AND status = CASE WHEN NEW.sync_status = 'ERROR' THEN 'ERROR' ELSE NEW.status END);
    UPDATE offer_list_counts SET n = n + 1, active_n = active_n + (NEW.status = 'ACTIVE'),
        stock_micros = stock_micros + CASE WHEN NEW.status = 'ACTIVE'
            THEN CAST(round(NEW.price_amount * NEW.available_quantity * 1000000) AS INTEGER) ELSE 0 END
    WHERE owner = NEW.owner AND source_platform = NEW.source_platform AND account_name IS NEW.account_name
        AND currency = NEW.currency AND status = CASE WHEN NEW.sync_status = 'ERROR' THEN 'ERROR' ELSE NEW.status END;
END;
CREATE TRIGGER offer_list_counts_delete AFTER DELETE ON offers BEGIN
    UPDATE offer_list_counts SET n = n - 1, active_n = active_n - (OLD.status = 'ACTIVE'),
        stock_micros = stock_micros - CASE WHEN OLD.status = 'ACTIVE'
            THEN CAST(round(OLD.price_amount * OLD.available_quantity * 1000000) AS INTEGER) ELSE 0 END
    WHERE owner = OLD.owner AND source_platform = OLD.source_platform AND account_name IS OLD.account_name
        AND currency = OLD.currency AND status = CASE WHEN OLD.sync_status = 'ERROR' THEN 'ERROR' ELSE OLD.status END;
    DELETE FROM offer_list_counts WHERE n <= 0 AND owner = OLD.owner AND source_platform = OLD.source_platform
        AND account_name IS OLD.account_name AND currency = OLD.currency
        AND status = CASE WHEN OLD.sync_status = 'ERROR' THEN 'ERROR' ELSE OLD.status END;
END;
CREATE TRIGGER offer_list_counts_update AFTER UPDATE OF owner, source_platform, account_name, status, sync_status,
    currency, price_amount, available_quantity ON offers BEGIN
    UPDATE offer_list_counts SET n = n - 1, active_n = active_n - (OLD.status = 'ACTIVE'),
        stock_micros = stock_micros - CASE WHEN OLD.status = 'ACTIVE'
            THEN CAST(round(OLD.price_amount * OLD.available_quantity * 1000000) AS INTEGER) ELSE 0 END
    WHERE owner = OLD.owner AND source_platform = OLD.source_platform AND account_name IS OLD.account_name
        AND currency = OLD.currency AND status = CASE WHEN OLD.sync_status = 'ERROR' THEN 'ERROR' ELSE OLD.status END;
    DELETE FROM offer_list_counts WHERE n <= 0 AND owner = OLD.owner AND source_platform = OLD.source_platform
        AND account_name IS OLD.account_name AND currency = OLD.currency
        AND status = CASE WHEN OLD.sync_status = 'ERROR' THEN 'ERROR' ELSE OLD.status END;
    INSERT INTO offer_list_counts (owner, source_platform, account_name, status, currency, n, active_n, stock_micros)
    SELECT NEW.owner, NEW.source_platform, NEW.account_name,
        CASE WHEN NEW.sync_status = 'ERROR' THEN 'ERROR' ELSE NEW.status END, NEW.currency, 0, 0, 0
    WHERE NOT EXISTS (SELECT 1 FROM offer_list_counts WHERE owner = NEW.owner AND source_platform = NEW.source_platform
        AND account_name IS NEW.account_name AND currency = NEW.currency
        AND status = CASE WHEN NEW.sync_status = 'ERROR' THEN 'ERROR' ELSE NEW.status END);
    UPDATE offer_list_counts SET n = n + 1, active_n = active_n + (NEW.status = 'ACTIVE'),
        stock_micros = stock_micros + CASE WHEN NEW.status = 'ACTIVE'
            THEN CAST(round(NEW.price_amount * NEW.available_quantity * 1000000) AS INTEGER) ELSE 0 END
    WHERE owner = NEW.owner AND source_platform = NEW.source_platform AND account_name IS NEW.account_name
        AND currency = NEW.currency AND status = CASE WHEN NEW.sync_status = 'ERROR' THEN 'ERROR' ELSE NEW.status END;
END;
)sql";

const std::string_view kOfferTransfer = R"sql(
CREATE TABLE IF NOT EXISTS offer_pending_images (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    owner TEXT NOT NULL,
    offer_id INTEGER NOT NULL,
    source_url TEXT NOT NULL,
    position INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    UNIQUE(owner, offer_id, position)
);
CREATE INDEX IF NOT EXISTS idx_offer_pending_images_offer ON offer_pending_images(owner, offer_id, position);
CREATE TABLE IF NOT EXISTS offer_category_map (
    owner TEXT NOT NULL,
    source_platform TEXT NOT NULL,
    source_category_id TEXT NOT NULL,
    target_platform TEXT NOT NULL,
    target_category_id TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (owner, source_platform, source_category_id, target_platform)
);
)sql";

// offer_publish_attempts: an offer's create on its marketplace from the
// moment the create is about to go out (migration 24), so a retry, a second
// click or a push after a killed process finds the offer the first create
// made instead of making another. One row per owner and offer. `reference`
// is the seller's own id of the offer that the create carried (Allegro's
// "external.id", InPost's "externalId"), by which the marketplace's listing
// of the seller's offers names it. `state`: SENDING (sent or about to be; the
// outcome unknown), ACCEPTED (the marketplace took the create, its id not
// known yet); the row goes once the offer is bound to its marketplace id or
// the create was surely refused.
const std::string_view kOfferPublishAttempts = R"sql(
CREATE TABLE IF NOT EXISTS offer_publish_attempts (
    owner TEXT NOT NULL,
    offer_id INTEGER NOT NULL,
    platform TEXT NOT NULL,
    account TEXT NOT NULL,
    reference TEXT NOT NULL,
    state TEXT NOT NULL,
    started_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (owner, offer_id)
);
)sql";

// The revision of the offer a create carried (migration 25): what an offer
// the create made covers once it is found, so that a change saved after the
// create stays to be sent. NULL in rows written before.
const std::string_view kOfferPublishAttemptRevision = R"sql(
ALTER TABLE offer_publish_attempts ADD COLUMN revision INTEGER;
)sql";

}  // namespace kx::schema::table
